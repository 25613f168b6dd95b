// The file primitives on Linux: pread for reads at an offset, opens that never wait on a
// FIFO, and for new files that take the place of others O_TMPFILE, linkat, renameat and
// the syncs that make a replacement survive a crash, all within a folder descriptor.
#include "platform/files/primitives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/paths.h"
#include "platform/process/process.h"

namespace platform::os {

namespace {

// Opens `path` with O_NONBLOCK, which is cleared again once the file is open: a FIFO
// without a writer does not hold the open for reading up, and one without a reader fails
// the open for writing with ENXIO rather than stopping the run. `info` says what the
// file is.
int OpenWithoutWaiting(const std::string& path, int flags, int& fd, struct stat& info, int folder = AT_FDCWD) {
    fd = ::openat(folder, path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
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

int CreateForWriting(const std::string& path, int& handle) {
    int fd = -1;
    struct stat info {};
    if (const int error = OpenWithoutWaiting(path, O_WRONLY | O_CREAT, fd, info); error != 0) {
        return error;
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

// Looks at `name` in `folder` (a path, or "" with AT_EMPTY_PATH for the descriptor
// itself) with statx, which alone tells the mount a file was reached through; links are
// followed only where `flags` lets them. A mount point is looked at, not mounted.
int LookAt(int folder, const char* name, int flags, FileFacts& facts) {
    facts = FileFacts{};
    struct statx info {};
    if (::statx(folder, name, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID, &info) != 0) {
        return errno;
    }
    facts.exists = true;
    facts.regular = S_ISREG(info.stx_mode);
    facts.directory = S_ISDIR(info.stx_mode);
    facts.link = S_ISLNK(info.stx_mode);
    facts.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    facts.index = info.stx_ino;
    facts.mount = (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0;
    facts.size = static_cast<std::int64_t>(info.stx_size);
    facts.modifiedSeconds = info.stx_mtime.tv_sec;
    facts.modifiedNanoseconds = info.stx_mtime.tv_nsec;
    facts.mode = info.stx_mode & 07777;
    facts.owner = info.stx_uid;
    facts.group = info.stx_gid;
    return 0;
}

// The same, where a name that holds nothing is no failure: `exists` stays false.
int LookAtIfThere(int folder, const char* name, int flags, FileFacts& facts) {
    const int error = LookAt(folder, name, flags, facts);
    return error == ENOENT ? 0 : error;
}

// Names of a replacement tried before giving up; a clash is already rare.
constexpr int kNameAttempts = 100;

// Errors of a sync that say there is nothing to force rather than that it failed: a
// descriptor that cannot be synced (a folder reached without read access), a file
// system that keeps nothing to force.
bool NothingToForce(int error) {
    return error == EBADF || error == EINVAL || error == EROFS || error == ENOTSUP || error == ENOSYS;
}

// Tries names from ReplacementName until `make` makes one that was free; `make` returns
// 0 or the error number, EEXIST for a name already taken. Each name is recorded for
// removal on an interrupt before it is made, and the record is dropped again when it
// was not; the interrupts wait meanwhile, so that one can never remove another's file.
template <typename Make>
int MakeFreeName(int folder, std::string& created, Make make) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = ReplacementName(std::string());
        const InterruptsHeld held;
        RemoveOnInterrupt(folder, candidate);
        const int error = make(candidate);
        if (error == 0) {
            created = std::move(candidate);
            return 0;
        }
        KeepOnInterrupt(folder, candidate);
        if (error != EEXIST) {
            return error;
        }
    }
    // The names are all taken: no free one could be found.
    return EAGAIN;
}

}  // namespace

int FactsOfPath(const std::string& path, FileFacts& facts) {
    return LookAtIfThere(AT_FDCWD, path.c_str(), 0, facts);
}

int FactsOfHandle(int handle, FileFacts& facts) {
    return LookAt(handle, "", AT_EMPTY_PATH, facts);
}

int OpenIn(int folder, const std::string& name, bool forWriting, int& handle) {
    struct stat info {};
    return OpenWithoutWaiting(name, (forWriting ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_NOCTTY, handle, info, folder);
}

int Duplicate(int handle, int& copy) {
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    copy = fd;
    return 0;
}

int OpenFolder(const std::string& path, int& folder, std::string& name) {
    const PathParts parts = SplitPath(path);
    const std::string where = parts.folder.empty()       ? std::string(".")
                              : parts.folder.size() == 1 ? std::string("/")
                                                         : std::string(parts.folder.substr(0, parts.folder.size() - 1));
    // Opened for reading, the folder can be synced; a folder the user may only search
    // and write is still reached for making and renaming files.
    int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        return errno;
    }
    folder = fd;
    name = std::string(parts.name);
    return 0;
}

// Where an unnamed file gets its name at the end: the link of its descriptor.
std::string LinkOf(int handle) {
    return "/proc/self/fd/" + std::to_string(handle);
}

int CreateUnnamed(int folder, std::uint32_t mode, int& handle) {
    // Without /proc (a bare chroot) the file could not be named at the end, after all
    // the work; a named one is made from the start instead.
    if (::access("/proc/self/fd", F_OK) != 0) {
        return errno;
    }
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        return errno;
    }
    handle = fd;
    return 0;
}

int NameUnnamed(int handle, int folder, std::string& created) {
    const std::string link = LinkOf(handle);
    return MakeFreeName(folder, created, [&](const std::string& candidate) {
        return ::linkat(AT_FDCWD, link.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
}

int CreateBeside(int folder, const std::string&, std::uint32_t mode, std::string& created, int& handle) {
    return MakeFreeName(folder, created, [&](const std::string& candidate) {
        // O_EXCL also refuses a symbolic link of that name, dangling or not.
        const int fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                                static_cast<mode_t>(mode));
        if (fd < 0) {
            return errno;
        }
        handle = fd;
        return 0;
    });
}

void CopyOwnership(int handle, const FileFacts& like) {
    // Only root may give a file away; a group the user belongs to is still kept.
    if (::fchown(handle, like.owner, like.group) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(handle, static_cast<uid_t>(-1), like.group);
    }
}

namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

// Errors that say the file system keeps no such attribute, rather than that it failed.
bool NoSuchAttribute(int error) {
    return error == ENODATA || error == ENOTSUP;
}

}  // namespace

int CopyAttributes(int like, int handle) {
    // The names, each ended by a zero byte. An attribute that changes meanwhile (ERANGE),
    // or that this user or this file system may not set (trusted.*, a security label), is
    // left out; only the access control list must come out the same, and so one that
    // cannot be read, or names that cannot be listed, fail: without the list the
    // permissions' group bits, which were its mask, would be what the file's group may do.
    std::vector<char> names;
    const ssize_t length = ::flistxattr(like, nullptr, 0);
    if (length < 0 && !NoSuchAttribute(errno)) {
        return errno;
    }
    if (length > 0) {
        names.resize(static_cast<std::size_t>(length));
        const ssize_t listed = ::flistxattr(like, names.data(), names.size());
        if (listed < 0) {
            return errno;
        }
        names.resize(static_cast<std::size_t>(listed));
    }
    bool hasAccessList = false;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const bool accessList = std::strcmp(name, kAccessList) == 0;
        ssize_t got = ::fgetxattr(like, name, nullptr, 0);
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            got = ::fgetxattr(like, name, value.data(), value.size());
        }
        if (got < 0 && accessList) {
            return errno;
        }
        if (got < 0) {
            continue;
        }
        const bool set = ::fsetxattr(handle, name, value.data(), static_cast<std::size_t>(got), 0) == 0;
        if (accessList && !set) {
            return errno;
        }
        hasAccessList = hasAccessList || accessList;
    }
    // A folder's default list gives every new file in it one of its own; the old file had
    // none, so that others' entries must go.
    if (!hasAccessList && ::fremovexattr(handle, kAccessList) != 0 && !NoSuchAttribute(errno)) {
        return errno;
    }
    return 0;
}

int SetMode(int handle, std::uint32_t mode) {
    return ::fchmod(handle, static_cast<mode_t>(mode)) != 0 ? errno : 0;
}

int SyncData(int handle) {
    return ::fdatasync(handle) == 0 || NothingToForce(errno) ? 0 : errno;
}

int PutInPlace(int folder, const std::string& from, const std::string& to) {
    return ::renameat(folder, from.c_str(), folder, to.c_str()) != 0 ? errno : 0;
}

namespace {

// Errors of renameat2 that say the file system offers no such rename, not that it failed.
bool RenameUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

}  // namespace

int PutInPlaceOf(int folder, const std::string& from, const std::string& to, const FileFacts& there) {
    if (!there.exists) {
        if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        return RenameUnsupported(errno) ? PutInPlace(folder, from, to) : errno;
    }
    // Exchanged, the file that had the name is at `from` and can be looked at: what was
    // found is let go, anything else is put back.
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE) != 0) {
        return RenameUnsupported(errno) ? PutInPlace(folder, from, to) : errno;
    }
    FileFacts was;
    if (FactsOfEntry(folder, from, was) == 0 && SameFile(was, there)) {
        // The new file is in place; what it replaced, if it cannot be removed, stays
        // under the other name.
        RemoveFile(folder, from);
        return 0;
    }
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE) != 0) {
        return errno;
    }
    return EEXIST;
}

int SyncFolder(int folder) {
    return ::fsync(folder) == 0 || NothingToForce(errno) ? 0 : errno;
}

int RemoveFile(int folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0) != 0 ? errno : 0;
}

int FactsOfEntry(int folder, const std::string& name, FileFacts& facts) {
    return LookAtIfThere(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, facts);
}

int OpenEntryForReading(int folder, const std::string& name, int& handle) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    handle = fd;
    return 0;
}

bool OwnedByUser(const FileFacts& facts) {
    return facts.owner == ::geteuid();
}

bool SameName(const std::string& first, const std::string& second) {
    return first == second;
}

}  // namespace platform::os
