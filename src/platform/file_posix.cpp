// The file primitives on Linux: pread for reads at an offset, and the kernel copy by
// splice through a pipe of the process's own, or by copy_file_range where the file
// system shares blocks.
#include "platform/file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/process.h"

namespace platform::os {

namespace {

// Bytes that are copied, not shared, run through a pipe of the process's own with splice
// rather than through copy_file_range. Where that call cannot share blocks it refills a
// 64 KiB pipe cut at the source's page boundaries, so once the destination's positions
// differ from the source's within a page (sectors are 2352 or 2336 bytes, and
// later-session data tracks lose some) every write starts and ends inside a destination
// page; on ext4 that made the copy about 1.4 times as slow as cp. With a larger pipe the
// writes can be cut at the destination's boundaries.
constexpr int kPipeSize = 1 << 20;
// Each write out of the pipe ends on such a boundary of the destination, except the
// last write of a copy.
constexpr std::uint64_t kWriteAlignment = 64 << 10;

bool KernelCopyRefused(int error) {
    // The kernel declines to splice these (file systems without splice support, odd
    // files and devices); plain reads and writes still do the job, and report a real
    // failure with the file it belongs to.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF || error == ESPIPE;
}

// The one pipe of the process (the tool copies from one thread), made on first use. It
// is empty between copies: a copy that stops early throws it away with what it held.
class SplicePipe {
public:
    ~SplicePipe() { Discard(); }

    bool Ready() {
        if (readEnd_ >= 0) {
            return true;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
        // A larger pipe may be refused (pipe-max-size, per-user limits); the default one
        // still copies, only slower.
        ::fcntl(writeEnd_, F_SETPIPE_SZ, kPipeSize);
        const int size = ::fcntl(writeEnd_, F_GETPIPE_SZ);
        capacity_ = size > 0 ? static_cast<std::uint64_t>(size) : 1u << 16;
        return true;
    }

    void Discard() {
        if (readEnd_ >= 0) {
            ::close(readEnd_);
            ::close(writeEnd_);
            readEnd_ = writeEnd_ = -1;
        }
    }

    int ReadEnd() const { return readEnd_; }
    int WriteEnd() const { return writeEnd_; }
    std::uint64_t Capacity() const { return capacity_; }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::uint64_t capacity_ = 0;
};

SplicePipe& KernelPipe() {
    static SplicePipe pipe;
    return pipe;
}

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

// The splice copy through the process's pipe.
KernelCopy SpliceCopy(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count) {
    KernelCopy result;
    CopyOutcome& outcome = result.outcome;
    SplicePipe& pipe = KernelPipe();
    if (!pipe.Ready()) {
        result.refused = true;
        return result;
    }
    loff_t from = offset;
    std::uint64_t fetched = 0;  // taken from the source
    std::uint64_t queued = 0;   // in the pipe
    // Set when the source stops early; reported once the pipe is written out.
    CopyOutcome::Status sourceStop = CopyOutcome::Status::Done;
    int sourceError = 0;

    while (outcome.copied < count) {
        while (sourceStop == CopyOutcome::Status::Done && fetched < count && queued < pipe.Capacity()) {
            const std::size_t ask = static_cast<std::size_t>(std::min(count - fetched, pipe.Capacity() - queued));
            const ssize_t got = ::splice(source, &from, pipe.WriteEnd(), nullptr, ask, SPLICE_F_NONBLOCK);
            if (got > 0) {
                fetched += static_cast<std::uint64_t>(got);
                queued += static_cast<std::uint64_t>(got);
            } else if (got == 0) {
                sourceStop = CopyOutcome::Status::SourceEnded;
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN) {
                break;  // every slot of the pipe is taken
            } else if (KernelCopyRefused(errno)) {
                pipe.Discard();
                result.refused = true;
                return result;
            } else {
                sourceStop = CopyOutcome::Status::ReadFailed;
                sourceError = errno;
            }
        }
        if (queued == 0) {
            outcome.status = sourceStop;
            outcome.error = sourceError;
            return result;
        }

        std::uint64_t put = queued;
        if (sourceStop == CopyOutcome::Status::Done && fetched < count) {
            const std::uint64_t end = position + outcome.copied + queued;
            const std::uint64_t cut = end - end % kWriteAlignment;
            if (cut > position + outcome.copied) {
                put = cut - position - outcome.copied;
            }
        }
        const ssize_t moved = ::splice(pipe.ReadEnd(), nullptr, destination, nullptr, static_cast<std::size_t>(put), 0);
        if (moved > 0) {
            outcome.copied += static_cast<std::uint64_t>(moved);
            queued -= static_cast<std::uint64_t>(moved);
            continue;
        }
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        const int error = moved < 0 ? errno : EIO;
        pipe.Discard();
        if (KernelCopyRefused(error)) {
            result.refused = true;
        } else {
            outcome.status = CopyOutcome::Status::WriteFailed;
            outcome.error = error;
        }
        return result;
    }
    return result;
}

// Sharing blocks: a file system that clones (XFS and Btrfs with reflink, NFS 4.2 and SMB
// servers on such file systems) can give the destination the source's own blocks instead
// of new ones, which takes no time and no space. A block can only be shared whole, so
// only a stretch whose source and destination positions lie at the same place within a
// block qualifies: in the first session every track sits at its source position, so all
// of its data does; a later-session data track, shifted by the pregap it drops, does
// not. Of such a stretch the whole blocks are shared; the piece in front of the first
// block boundary and the piece after the last one are copied.
//
// Where a file system cannot clone, copy_file_range copies through a 64 KiB pipe of the
// kernel's (see above); on ext4 that took about 1.4 times as long as the splice copy. So
// the first whole blocks of a destination are cloned with FICLONERANGE, which does
// nothing but share: once that worked, copy_file_range shares the rest (until the kernel
// refuses it), and when it failed, for whatever reason, every byte of the destination
// goes through splice.
//
// The copies of a conversion end inside a block, so the block where one copy ends and
// the next begins is written, in two pieces, rather than shared: one block of new space
// per copy of 2400 sectors, about 0.07 % of the data. Cloning that block whole once the
// next copy carries on would save the space but costs more time: the file system first
// writes the piece already there to disk, and waits for it.

// The block size that stretches of `destination` are shared in, or 0 when the file
// cannot share.
std::uint64_t SharingBlock(int destination) {
    struct stat info {};
    if (::fstat(destination, &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return info.st_blksize > 0 ? static_cast<std::uint64_t>(info.st_blksize) : 4096;
}

bool SharingRefused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Shares the `count` bytes (whole blocks) at `offset` in the source as the bytes at
// `position` in the destination; returns how many were shared. Whatever is not shared,
// a failure included, is left to the splice copy, which reports a failure with the file
// it belongs to.
std::uint64_t ShareBlocks(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count,
                          BlockSharing& sharing) {
    if (sharing == BlockSharing::Untried) {
        file_clone_range range{};
        range.src_fd = source;
        range.src_offset = static_cast<std::uint64_t>(offset);
        range.src_length = count;
        range.dest_offset = position;
        if (::ioctl(destination, FICLONERANGE, &range) != 0) {
            sharing = BlockSharing::Refused;
            return 0;
        }
        sharing = BlockSharing::Works;
        return count;
    }
    std::uint64_t shared = 0;
    while (shared < count) {
        loff_t from = offset + static_cast<std::int64_t>(shared);
        loff_t to = static_cast<loff_t>(position + shared);
        const ssize_t moved =
            ::copy_file_range(source, &from, destination, &to, static_cast<std::size_t>(count - shared), 0);
        if (moved > 0) {
            shared += static_cast<std::uint64_t>(moved);
        } else if (moved < 0 && errno == EINTR) {
            continue;
        } else {
            if (moved < 0 && SharingRefused(errno)) {
                sharing = BlockSharing::Refused;
            }
            break;
        }
    }
    return shared;
}

}  // namespace

KernelCopy CopyInKernel(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count,
                        BlockSharing& sharing) {
    std::uint64_t head = 0;  // bytes up to the destination's first block boundary
    std::uint64_t blocks = 0;
    if (sharing != BlockSharing::Refused) {
        const std::uint64_t block = SharingBlock(destination);
        if (block == 0) {
            sharing = BlockSharing::Refused;
        } else if (static_cast<std::uint64_t>(offset) % block == position % block) {
            head = std::min(count, (block - position % block) % block);
            blocks = (count - head) - (count - head) % block;
        }
    }
    if (blocks == 0) {
        return SpliceCopy(source, offset, destination, position, count);
    }
    KernelCopy result = SpliceCopy(source, offset, destination, position, head);
    if (result.refused || result.outcome.status != CopyOutcome::Status::Done) {
        return result;
    }
    const std::uint64_t shared =
        ShareBlocks(source, offset + static_cast<std::int64_t>(head), destination, position + head, blocks, sharing);
    std::uint64_t done = head + shared;
    // Sharing writes at the positions it is given and leaves the file's own position
    // where it was; the bytes that follow go to the file's position.
    if (shared > 0 && ::lseek(destination, static_cast<off_t>(position + done), SEEK_SET) < 0) {
        result.outcome.status = CopyOutcome::Status::WriteFailed;
        result.outcome.error = errno;
        result.outcome.copied = done;
        return result;
    }
    result = SpliceCopy(source, offset + static_cast<std::int64_t>(done), destination, position + done, count - done);
    result.outcome.copied += done;
    return result;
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
