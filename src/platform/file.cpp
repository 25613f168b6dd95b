// The file type's own logic, alike on every system: the write buffer, and the copy that
// takes the kernel's way while it is accepted and the buffer's after. The system calls
// themselves are behind the table of platform/file_system.h.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_system.h"

namespace platform {

// ----------------------------------------------------------------------- primitives

namespace os {

namespace {

const Primitives*& Installed() {
    static const Primitives* installed = &System();
    return installed;
}

}  // namespace

const Primitives& System() {
    static const Primitives system = {
        .openForReading = OpenForReading,
        .fileSize = FileSize,
        .readAt = ReadAt,
        .createForWriting = CreateForWriting,
        .writeAll = WriteAll,
        .close = Close,
        .copyInKernel = CopyInKernel,
    };
    return system;
}

const Primitives& Current() {
    return *Installed();
}

ScopedPrimitives::ScopedPrimitives(const Primitives& primitives) : previous_(&Current()) {
    Installed() = &primitives;
}

ScopedPrimitives::~ScopedPrimitives() {
    Installed() = previous_;
}

}  // namespace os

// ---------------------------------------------------------------------------- input

InputFile::~InputFile() {
    Close();
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), name_(std::move(other.name_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

int InputFile::Open(const std::string& path) {
    Close();
    name_ = path;
    int fd = -1;
    if (const int error = os::Current().openForReading(path, fd); error != 0) {
        return error;
    }
    handle_ = fd;
    return 0;
}

int InputFile::Size(std::int64_t& size) {
    return os::Current().fileSize(handle_, size);
}

int InputFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    if (offset < 0) {
        return EINVAL;
    }
    return os::Current().readAt(handle_, offset, buffer, count, done);
}

void InputFile::Close() {
    if (handle_ >= 0) {
        os::Current().close(handle_);
        handle_ = -1;
    }
}

// --------------------------------------------------------------------------- output

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    // A run that ends on a failure leaves its files as far as they were written,
    // buffered bytes included.
    if (handle_ >= 0) {
        Flush();
        os::Current().close(handle_);
    }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      name_(std::move(other.name_)),
      written_(other.written_),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      kernelCopy_(other.kernelCopy_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) {
            os::Current().close(handle_);
        }
        handle_ = std::exchange(other.handle_, -1);
        name_ = std::move(other.name_);
        written_ = other.written_;
        buffer_ = std::move(other.buffer_);
        buffered_ = std::exchange(other.buffered_, 0);
        kernelCopy_ = other.kernelCopy_;
    }
    return *this;
}

int OutputFile::Create(const std::string& path, const InputFile* keep) {
    name_ = path;
    const int kept = keep != nullptr && keep->IsOpen() ? keep->Handle() : -1;
    int fd = -1;
    if (const int error = os::Current().createForWriting(path, kept, fd); error != 0) {
        return error;
    }
    handle_ = fd;
    written_ = 0;
    buffered_ = 0;
    return 0;
}

int OutputFile::WriteThrough(const void* data, std::size_t count) {
    std::size_t done = 0;
    return os::Current().writeAll(handle_, data, count, done);
}

int OutputFile::Write(const void* data, std::size_t count) {
    if (!buffer_) {
        buffer_ = std::make_unique<std::uint8_t[]>(kCopyBufferSize);
    }
    if (buffered_ + count > kCopyBufferSize) {
        if (const int error = Flush(); error != 0) {
            return error;
        }
        if (count > kCopyBufferSize) {
            const int error = WriteThrough(data, count);
            if (error == 0) {
                written_ += count;
            }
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
    const std::size_t pending = buffered_;
    buffered_ = 0;
    const int error = WriteThrough(buffer_.get(), pending);
    if (error != 0) {
        written_ -= pending;
    }
    return error;
}

int OutputFile::Close() {
    if (handle_ < 0) {
        return 0;
    }
    const int flushError = Flush();
    const int closeError = os::Current().close(handle_);
    handle_ = -1;
    return flushError != 0 ? flushError : closeError;
}

CopyOutcome OutputFile::CopyThroughBuffer(InputFile& source, std::int64_t offset, std::uint64_t count) {
    CopyOutcome outcome;
    if (!buffer_) {
        buffer_ = std::make_unique<std::uint8_t[]>(kCopyBufferSize);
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
        if (got < piece) {
            outcome.status = CopyOutcome::Status::SourceEnded;
            return outcome;
        }
    }
    return outcome;
}

CopyOutcome OutputFile::CopyFrom(InputFile& source, std::int64_t offset, std::uint64_t count) {
    CopyOutcome outcome;
    if (const int error = Flush(); error != 0) {
        outcome.status = CopyOutcome::Status::WriteFailed;
        outcome.error = error;
        return outcome;
    }
    if (kernelCopy_ && count > 0 && offset >= 0) {
        const os::KernelCopy kernel = os::Current().copyInKernel(source.Handle(), offset, handle_, written_, count);
        written_ += kernel.outcome.copied;
        if (!kernel.refused) {
            return kernel.outcome;
        }
        kernelCopy_ = false;
        outcome.copied = kernel.outcome.copied;
    }
    CopyOutcome rest =
        CopyThroughBuffer(source, offset + static_cast<std::int64_t>(outcome.copied), count - outcome.copied);
    rest.copied += outcome.copied;
    return rest;
}

}  // namespace platform
