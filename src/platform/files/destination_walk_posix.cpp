// The destination's walk on Linux: each name of the path looked at within the folder
// reached so far (FactsOfEntry, statx without following), each link read where it lies (readlinkat)
// and its text walked on from that folder, each folder entered with O_NOFOLLOW. The
// kernel's own resolution is never asked for the whole path, so no link can lead the
// walk somewhere other than its text says: a link into another process's /proc entry
// (whose target is that process's view, another mount namespace's files among them) is
// refused, and so is a link planted by another user in a sticky world-writable folder,
// as the kernel's protected_symlinks rule refuses it to open.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <string_view>

#include "platform/files/destination.h"
#include "platform/files/paths.h"
#include "platform/files/primitives.h"

namespace platform {

namespace os {

namespace {

// The names of a path, in order; empty names and "." say nothing.
std::deque<std::string> NamesOf(std::string_view path) {
    std::deque<std::string> names;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".") {
            names.emplace_back(name);
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return names;
}

// The text of the link `name` in `folder`.
int ReadLink(int folder, const std::string& name, std::int64_t size, std::string& text) {
    text.assign(static_cast<std::size_t>(size) + 64, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length < 0) {
        return errno;
    }
    if (length == 0 || static_cast<std::size_t>(length) >= text.size()) {
        return ENOENT;
    }
    text.resize(static_cast<std::size_t>(length));
    return 0;
}

bool IsProcRoot(int folder, const FileFacts& facts) {
    struct statfs info {};
    return facts.index == 1 && ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

bool IsNumber(std::string_view name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsThisProcess(std::string_view name) {
    return name == std::to_string(::getpid()) || name == std::to_string(::gettid());
}

// A folder all may write to that keeps each user's names their own (1777, as /tmp).
bool IsSharedFolder(const FileFacts& folder) {
    return (folder.mode & S_ISVTX) != 0 && (folder.mode & S_IWOTH) != 0;
}

// Where the walk stands: the folder reached, its path as walked, and whether it is this
// process's own /proc entry or the folder of its descriptors there.
struct Step {
    FileHandle folder;
    std::string path;
    FileFacts facts;
    bool ownProcess = false;
    bool ownDescriptors = false;
};

int Enter(Step& step, int at, const char* name, std::string path) {
    const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    step.folder.Reset(fd);
    step.path = std::move(path);
    step.ownProcess = false;
    step.ownDescriptors = false;
    return FactsOfHandle(fd, step.facts);
}

// The folder's path for messages: without its last separator, "." for the current one.
std::string FolderName(const std::string& path) {
    if (path.empty()) {
        return ".";
    }
    return path.size() > 1 && IsSeparator(path.back()) ? path.substr(0, path.size() - 1) : path;
}

Destination Refused(Destination& destination, int error, const char* refusal = nullptr) {
    destination.kind = DestinationKind::Refused;
    destination.error = error;
    destination.refusal = refusal;
    return std::move(destination);
}

// The walk ends at `name` in the folder reached: the folder is opened again for reading,
// so that it can be forced to the disk, where the user may read it.
Destination Reached(Destination& destination, Step& step, const std::string& name, const FileFacts& facts) {
    const int readable = ::openat(step.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    destination.folder = readable >= 0 ? FileHandle(readable) : std::move(step.folder);
    destination.folderName = FolderName(step.path);
    destination.folderFacts = step.facts;
    destination.finalName = name;
    destination.facts = facts;
    destination.kind = KindOf(facts);
    return std::move(destination);
}

}  // namespace

Destination WalkDestination(const std::string& name) {
    Destination destination;
    destination.name = name;
    std::deque<std::string> rest = NamesOf(name);
    const bool absolute = !name.empty() && name.front() == '/';
    Step step;
    if (const int error = Enter(step, AT_FDCWD, absolute ? "/" : ".", absolute ? "/" : ""); error != 0) {
        return Refused(destination, error);
    }
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        const bool last = rest.empty();
        if (part == "..") {
            if (last) {
                destination.kind = DestinationKind::Folder;
                return destination;
            }
            if (const int error = Enter(step, step.folder.Get(), "..", JoinPath(step.path, part)); error != 0) {
                return Refused(destination, error);
            }
            continue;
        }
        FileFacts here;
        if (const int error = FactsOfEntry(step.folder.Get(), part, here); error != 0) {
            return Refused(destination, error);
        }
        if (!here.exists) {
            return last ? Reached(destination, step, part, here) : Refused(destination, ENOENT);
        }
        if (here.link) {
            if (last && step.ownDescriptors && IsNumber(part)) {
                destination.kind = DestinationKind::OwnOpenFile;
                destination.openFile = std::stoi(part);
                // The open file's own facts, not those of its link here: a staging file
                // it is under another name is the destination all the same.
                if (const int error = FactsOfHandle(destination.openFile, destination.facts); error != 0) {
                    return Refused(destination, error);
                }
                return destination;
            }
            if (IsSharedFolder(step.facts) && here.owner != ::geteuid() && here.owner != step.facts.owner) {
                return Refused(destination, 0, kOtherUsersSharedLink);
            }
            if (++destination.links > kMostLinksFollowed) {
                return Refused(destination, ELOOP);
            }
            std::string text;
            if (const int error = ReadLink(step.folder.Get(), part, here.size, text); error != 0) {
                return Refused(destination, error);
            }
            if (text.front() == '/') {
                if (const int error = Enter(step, AT_FDCWD, "/", "/"); error != 0) {
                    return Refused(destination, error);
                }
            }
            const std::deque<std::string> names = NamesOf(text);
            rest.insert(rest.begin(), names.begin(), names.end());
            continue;
        }
        if (last) {
            return Reached(destination, step, part, here);
        }
        const bool procRoot = IsProcRoot(step.folder.Get(), step.facts);
        if (procRoot && IsNumber(part) && !IsThisProcess(part)) {
            return Refused(destination, 0, kLinkIntoAnotherProcess);
        }
        const bool ownDescriptors = step.ownProcess && part == "fd";
        if (const int error = Enter(step, step.folder.Get(), part.c_str(), JoinPath(step.path, part)); error != 0) {
            return Refused(destination, error);
        }
        step.ownProcess = procRoot && IsNumber(part);
        step.ownDescriptors = ownDescriptors;
    }
    // A name of no parts but "." and separators, or "": a folder by its form.
    destination.kind = name.empty() ? DestinationKind::Refused : DestinationKind::Folder;
    destination.error = name.empty() ? ENOENT : 0;
    return destination;
}

bool IsStandardOutput(const Destination& destination) {
    struct stat named {};
    struct stat output {};
    return destination.kind == DestinationKind::OwnOpenFile && ::fstat(destination.openFile, &named) == 0 &&
           ::fstat(STDOUT_FILENO, &output) == 0 && named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

int ReplaceRefusal(const Destination& destination) {
    const FileFacts& file = destination.facts;
    const FileFacts& folder = destination.folderFacts;
    if (file.mount != 0 && folder.mount != 0 && file.mount != folder.mount) {
        return EBUSY;
    }
    // The kernel's rule for a sticky folder: only the file's owner, the folder's owner
    // and root may rename over a file in it.
    const uid_t user = ::geteuid();
    if ((folder.mode & S_ISVTX) != 0 && user != 0 && file.owner != user && folder.owner != user) {
        return EPERM;
    }
    return 0;
}

}  // namespace os

}  // namespace platform
