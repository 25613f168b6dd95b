// The file primitives on Linux: pread for reads at an offset, opens that never wait on a
// FIFO, rename for putting a replacement in place, and flock for the claim on a staging
// file.
#include "platform/files/primitives.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/process/process.h"

namespace platform::os {

namespace {

// Opens `path` with O_NONBLOCK, which is cleared again once the file is open: a FIFO
// without a writer does not hold the open for reading up, and one without a reader fails
// the open for writing with ENXIO rather than stopping the run. `info` says what the
// file is.
int OpenWithoutWaiting(const std::string& path, int flags, int& fd, struct stat& info) {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return errno;
    }
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (const int current = ::fcntl(fd, F_GETFL); current >= 0) {
        ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
    }
    return 0;
}

}  // namespace

int OpenForReading(const std::string& path, int& handle) {
    int fd = -1;
    struct stat info {};
    if (const int error = OpenWithoutWaiting(path, O_RDONLY, fd, info); error != 0) {
        return error;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    handle = fd;
    return 0;
}

int FileSize(int handle, std::int64_t& size) {
    const off_t end = ::lseek(handle, 0, SEEK_END);
    if (end < 0) {
        return errno;
    }
    size = end;
    return 0;
}

int ReadAt(int handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t got =
            ::pread(handle, out + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

int CreateForWriting(const std::string& path, int keep, int& handle) {
    int fd = -1;
    struct stat info {};
    if (const int error = OpenWithoutWaiting(path, O_WRONLY | O_CREAT, fd, info); error != 0) {
        return error;
    }
    if (keep >= 0) {
        struct stat kept {};
        if (::fstat(keep, &kept) == 0 && kept.st_dev == info.st_dev && kept.st_ino == info.st_ino) {
            ::close(fd);
            return EEXIST;
        }
    }
    // An empty file is left alone: ext4 takes a truncation to zero for a file being
    // replaced and pushes the whole new content to disk when it is closed, which more
    // than doubles the time of a conversion into a fresh file.
    if (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

int WriteAll(int handle, const void* data, std::size_t count, std::size_t& done) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    done = 0;
    while (done < count) {
        const ssize_t put = ::write(handle, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (put == 0) {
            return EIO;
        }
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

int Close(int handle) {
    return ::close(handle) != 0 ? errno : 0;
}

namespace {

void Fill(const struct stat& info, FileFacts& facts) {
    facts.exists = true;
    facts.regular = S_ISREG(info.st_mode);
    facts.directory = S_ISDIR(info.st_mode);
    facts.device = info.st_dev;
    facts.index = info.st_ino;
    facts.size = info.st_size;
    facts.modifiedSeconds = info.st_mtim.tv_sec;
    facts.modifiedNanoseconds = info.st_mtim.tv_nsec;
    facts.mode = info.st_mode & 07777;
    facts.owner = info.st_uid;
    facts.group = info.st_gid;
}

// The chains of links the kernel itself follows before it gives up with ELOOP.
constexpr int kMostLinksFollowed = 40;

// Names of a replacement tried before giving up; a clash is already rare.
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Takes the claim; a file system that has no locks is used unclaimed, as it always was.
int Claim(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        switch (errno) {
            case EINTR: continue;
            case EWOULDBLOCK: return kErrorInUse;
            case ENOLCK:
            case EINVAL:
            case EOPNOTSUPP:
            case ENOSYS: return 0;
            default: return errno;
        }
    }
}

}  // namespace

int FactsOfPath(const std::string& path, FileFacts& facts) {
    facts = FileFacts{};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    Fill(info, facts);
    return 0;
}

int FactsOfHandle(int handle, FileFacts& facts) {
    facts = FileFacts{};
    struct stat info {};
    if (::fstat(handle, &info) != 0) {
        return errno;
    }
    Fill(info, facts);
    return 0;
}

std::string LinkTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::string link(static_cast<std::size_t>(info.st_size) + 64, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
            return current;
        }
        link.resize(static_cast<std::size_t>(length));
        // A relative link is read from the folder the link is in.
        current = link.front() == '/' ? link : FolderOf(current) + link;
    }
    return path;
}

int ProbeWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

int CreateBeside(const std::string& path, std::string& created, int& handle) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = ReplacementName(path);
        const InterruptsHeld held;
        RemoveOnInterrupt(candidate);
        // O_EXCL also refuses a symbolic link of that name, dangling or not.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            created = std::move(candidate);
            handle = fd;
            return 0;
        }
        const int error = errno;
        KeepOnInterrupt(candidate);
        if (error != EEXIST) {
            return error;
        }
    }
    // EEXIST would read as the refusal to write over the source.
    return EAGAIN;
}

void CopyOwnership(int handle, const FileFacts& like) {
    // Only root may give a file away; a group the user belongs to is still kept.
    if (::fchown(handle, like.owner, like.group) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(handle, static_cast<uid_t>(-1), like.group);
    }
    ::fchmod(handle, like.mode);
}

int PutInPlace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

int RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) != 0 ? errno : 0;
}

int OpenStage(const std::string& path, int keep, int& handle) {
    // O_NONBLOCK keeps a FIFO without a reader from stopping the run (ENXIO). A planted
    // link is refused, dangling or not, rather than followed to whatever it names.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) {
        return errno == ELOOP ? kErrorSymbolicLink : errno;
    }
    struct stat info {};
    int error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : kErrorNotRegular;
    if (error == 0 && keep >= 0) {
        struct stat kept {};
        if (::fstat(keep, &kept) == 0 && kept.st_dev == info.st_dev && kept.st_ino == info.st_ino) {
            error = EEXIST;
        }
    }
    if (error == 0) {
        error = Claim(fd);
    }
    if (error == 0 && info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    handle = fd;
    return 0;
}

int ProbeStage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        error = Claim(fd) == kErrorInUse ? kErrorInUse : 0;
    }
    // Closing the only descriptor lets go of a claim taken here.
    ::close(fd);
    return error;
}

int Duplicate(int handle, int& copy) {
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    copy = fd;
    return 0;
}

}  // namespace platform::os
