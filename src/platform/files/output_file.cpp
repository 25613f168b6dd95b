// The output file's own logic, alike on every system: the write buffer and the copy that
// takes the kernel's way while it is accepted and the buffer's after. The system calls
// themselves are behind the table of platform/files/primitives.h.
#include "platform/files/file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/files/primitives.h"

namespace platform {

OutputFile::OutputFile() = default;

// The result of this last flush is dropped, so a caller that must know whether the bytes got out
// calls Close() first, which leaves nothing to do here.
OutputFile::~OutputFile() {
    // A file written in place (a device) that a failure ends is left as far as it was
    // written, buffered bytes included.
    if (handle_ >= 0) {
        Flush();
    }
    CloseHandle();
}

// The handle and the buffered count are taken out of `other`, not copied: its destructor then
// finds -1 and neither writes these bytes again nor closes the descriptor now held here.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      name_(std::move(other.name_)),
      written_(other.written_),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      kernelCopy_(other.kernelCopy_),
      sharing_(other.sharing_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        CloseHandle();
        handle_ = std::exchange(other.handle_, -1);
        name_ = std::move(other.name_);
        written_ = other.written_;
        buffer_ = std::move(other.buffer_);
        buffered_ = std::exchange(other.buffered_, 0);
        kernelCopy_ = other.kernelCopy_;
        sharing_ = other.sharing_;
    }
    return *this;
}

void OutputFile::CloseHandle() {
    if (handle_ >= 0) {
        os::Current().close(handle_);
        handle_ = -1;
    }
}

void OutputFile::Start(int handle) {
    handle_ = handle;
    written_ = 0;
    buffered_ = 0;
    sharing_ = BlockSharing::Untried;
}

int OutputFile::Create(const std::string& path) {
    name_ = path;
    int fd = -1;
    if (const int error = os::Current().createForWriting(path, fd); error != 0) {
        return error;
    }
    Start(fd);
    return 0;
}

int OutputFile::WriteThrough(const void* data, std::size_t count, std::size_t& done) {
    return os::Current().writeAll(handle_, data, count, done);
}

int OutputFile::Write(const void* data, std::size_t count) {
    // An empty chunk (a stage that got none) may come without any bytes behind it.
    if (count == 0) {
        return 0;
    }
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
    }
    // A chunk that does not fit sends the buffer out first, which keeps the bytes in order; one
    // larger than the whole buffer then goes past it. One of exactly kCopyBufferSize is still
    // buffered.
    if (buffered_ + count > kCopyBufferSize) {
        if (const int error = Flush(); error != 0) {
            return error;
        }
        if (count > kCopyBufferSize) {
            std::size_t done = 0;
            const int error = WriteThrough(data, count, done);
            written_ += done;
            return error;
        }
    }
    std::memcpy(buffer_.get() + buffered_, data, count);
    buffered_ += count;
    written_ += count;
    return 0;
}

int OutputFile::Flush() {
    if (buffered_ == 0) {
        return 0;
    }
    // `written_` counted these bytes when they were buffered, so what fails to get out is taken
    // off again: with 1000 pending and 600 out it drops by 400. The buffer counts as empty even
    // after a failure, so that no later flush, the destructor's included, sends the same bytes
    // twice.
    const std::size_t pending = buffered_;
    buffered_ = 0;
    std::size_t done = 0;
    const int error = WriteThrough(buffer_.get(), pending, done);
    written_ -= pending - done;
    return error;
}

int OutputFile::Close() {
    if (handle_ < 0) {
        return 0;
    }
    const int error = Flush();
    const int closeError = os::Current().close(handle_);
    // Cleared even when the close failed, so that the destructor does not close a number that may
    // belong to another file by then.
    handle_ = -1;
    return error != 0 ? error : closeError;
}

// Needs an empty buffer, which CopyFrom's flush sees to: the pieces are read into the same memory
// in which Write gathers its chunks.
CopyOutcome OutputFile::CopyThroughBuffer(InputFile& source, std::int64_t offset, std::uint64_t count) {
    CopyOutcome outcome;
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
    }
    while (outcome.copied < count) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - outcome.copied, kCopyBufferSize));
        std::size_t got = 0;
        const int readError =
            source.ReadAt(offset + static_cast<std::int64_t>(outcome.copied), buffer_.get(), piece, got);
        // Whatever did arrive is written before a short read is reported, so the
        // destination holds exactly the bytes that were read.
        if (got > 0) {
            std::size_t put = 0;
            const int writeError = os::Current().writeAll(handle_, buffer_.get(), got, put);
            outcome.copied += put;
            written_ += put;
            if (writeError != 0) {
                outcome.status = CopyOutcome::Status::WriteFailed;
                outcome.error = writeError;
                return outcome;
            }
        }
        if (readError != 0) {
            outcome.status = CopyOutcome::Status::ReadFailed;
            outcome.error = readError;
            return outcome;
        }
        // Without a read error, a short piece means the source is at its end. With 100 bytes asked
        // for and 60 there, the 60 are already written and counted in `copied`.
        if (got < piece) {
            outcome.status = CopyOutcome::Status::SourceEnded;
            return outcome;
        }
    }
    return outcome;
}

CopyOutcome OutputFile::CopyFrom(InputFile& source, std::int64_t offset, std::uint64_t count) {
    CopyOutcome outcome;
    // Bytes still buffered belong before the copied ones. The kernel copy is also given `written_`
    // as its place in the destination, which is the file's real end only once nothing is pending.
    if (const int error = Flush(); error != 0) {
        outcome.status = CopyOutcome::Status::WriteFailed;
        outcome.error = error;
        return outcome;
    }
    if (kernelCopy_ && count > 0 && offset >= 0) {
        const os::KernelCopy kernel =
            os::Current().copyInKernel(source.Handle(), offset, handle_, written_, count, sharing_,
                                       {os::Current().cloneBlocks, os::Current().copyRange});
        written_ += kernel.outcome.copied;
        if (!kernel.refused) {
            return kernel.outcome;
        }
        // Remembered, so that later copies go straight to the buffer.
        kernelCopy_ = false;
        outcome.copied = kernel.outcome.copied;
    }
    // Goes on where the kernel stopped: if it refused after 300 of 1000 bytes, the buffer copies
    // 700 from `offset` + 300, and the 300 are added to the total below.
    CopyOutcome rest =
        CopyThroughBuffer(source, offset + static_cast<std::int64_t>(outcome.copied), count - outcome.copied);
    rest.copied += outcome.copied;
    return rest;
}

bool OutputFile::SharesBlocksFrom(std::int64_t offset) const {
    return kernelCopy_ && os::SharesBlocks(handle_, offset, written_, sharing_);
}

}  // namespace platform
