// The file type's own logic, alike on every system: fault injection, the write buffer,
// and the copy that takes the kernel's way while it is accepted and the buffer's after.
// The system calls themselves are behind platform/file_system.h.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_system.h"

namespace platform {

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
    if (const auto fault = CheckFault(FileOperation::Open, path, 0, 0)) {
        return fault->error;
    }
    int fd = -1;
    if (const int error = os::OpenForReading(path, fd); error != 0) {
        return error;
    }
    handle_ = fd;
    return 0;
}

int InputFile::Size(std::int64_t& size) {
    if (const auto fault = CheckFault(FileOperation::Size, name_, 0, 0)) {
        return fault->error;
    }
    return os::FileSize(handle_, size);
}

int InputFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    if (offset < 0) {
        return EINVAL;
    }
    int injected = 0;
    if (const auto fault = CheckFault(FileOperation::Read, name_, static_cast<std::uint64_t>(offset), count)) {
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, fault->bytesBefore));
        injected = fault->error;
    }
    const int error = os::ReadAt(handle_, offset, buffer, count, done);
    return error != 0 ? error : injected;
}

void InputFile::Close() {
    if (handle_ >= 0) {
        os::Close(handle_);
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
        os::Close(handle_);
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
            os::Close(handle_);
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
    if (const auto fault = CheckFault(FileOperation::Create, path, 0, 0)) {
        return fault->error;
    }
    const int kept = keep != nullptr && keep->IsOpen() ? keep->Handle() : -1;
    int fd = -1;
    if (const int error = os::CreateForWriting(path, kept, fd); error != 0) {
        return error;
    }
    handle_ = fd;
    written_ = 0;
    buffered_ = 0;
    return 0;
}

int OutputFile::WriteThrough(const void* data, std::size_t count) {
    std::size_t done = 0;
    return os::WriteAll(handle_, data, count, done);
}

int OutputFile::Write(const void* data, std::size_t count) {
    int injected = 0;
    if (const auto fault = CheckFault(FileOperation::Write, name_, written_, count)) {
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, fault->bytesBefore));
        injected = fault->error;
    }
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
            return error != 0 ? error : injected;
        }
    }
    std::memcpy(buffer_.get() + buffered_, data, count);
    buffered_ += count;
    written_ += count;
    return injected;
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
    int injected = 0;
    if (const auto fault = CheckFault(FileOperation::Close, name_, written_ - buffered_, buffered_)) {
        // A failed flush: of the bytes still buffered only the first few reach the file.
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(buffered_, fault->bytesBefore));
        written_ -= buffered_ - kept;
        buffered_ = kept;
        injected = fault->error;
    }
    const int flushError = Flush();
    const int closeError = os::Close(handle_);
    handle_ = -1;
    return flushError != 0 ? flushError : closeError != 0 ? closeError : injected;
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
            const int writeError = os::WriteAll(handle_, buffer_.get(), got, put);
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
    if (const auto fault = CheckCopyFault(source, offset, *this, count)) {
        outcome = CopyThroughBuffer(source, offset, fault->bytesBefore);
        if (outcome.status == CopyOutcome::Status::Done) {
            outcome.status = fault->status;
            outcome.error = fault->error;
        }
        return outcome;
    }
#if defined(QUILLON_NAIVE_COPY)
    outcome = os::CopyBySector(source.Handle(), offset, handle_, count);
    written_ += outcome.copied;
    return outcome;
#endif
    if (kernelCopy_ && count > 0 && offset >= 0) {
        const os::KernelCopy kernel = os::CopyInKernel(source.Handle(), offset, handle_, written_, count);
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
