// The splice copy on Linux: the bytes go from the source into a pipe of the process's own
// and from there to the destination, cut where the destination's pages end.
#include "platform/kernel_copy/splice_posix.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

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

}  // namespace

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

}  // namespace platform::os
