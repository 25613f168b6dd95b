#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Largest piece handed to one kernel copy call; keeps each call short on slow media.
constexpr std::size_t kKernelCopyPiece = 8u << 20;

bool KernelCopyRefused(int error) {
    // The kernel declines the copy for these (other file systems, pipes, devices, old
    // kernels); plain reads and writes still do the job.
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == EPERM || error == ETXTBSY;
}

}  // namespace

// ---------------------------------------------------------------------------- input

InputFile::~InputFile() { Close(); }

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
    // O_NONBLOCK keeps a FIFO from waiting for a writer; it is cleared right away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    handle_ = fd;
    return 0;
}

int InputFile::Size(std::int64_t& size) {
    const off_t end = ::lseek(handle_, 0, SEEK_END);
    if (end < 0) {
        return errno;
    }
    size = end;
    return 0;
}

int InputFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    if (offset < 0) {
        return EINVAL;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t got = ::pread(handle_, out + done, count - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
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

void InputFile::Close() {
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
}

// --------------------------------------------------------------------------- output

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    if (handle_ >= 0) {
        ::close(handle_);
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
            ::close(handle_);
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (keep != nullptr && keep->IsOpen()) {
        struct stat kept {};
        if (::fstat(keep->Handle(), &kept) == 0 && kept.st_dev == info.st_dev &&
            kept.st_ino == info.st_ino) {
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
    handle_ = fd;
    written_ = 0;
    buffered_ = 0;
    return 0;
}

int OutputFile::WriteThrough(const void* data, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(handle_, in + done, count - done);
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
    const int closeResult = ::close(handle_);
    const int closeError = closeResult != 0 ? errno : 0;
    handle_ = -1;
    return flushError != 0 ? flushError : closeError;
}

CopyOutcome OutputFile::CopyThroughBuffer(InputFile& source, std::int64_t offset,
                                          std::uint64_t count) {
    CopyOutcome outcome;
    if (!buffer_) {
        buffer_ = std::make_unique<std::uint8_t[]>(kCopyBufferSize);
    }
    while (outcome.copied < count) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - outcome.copied, kCopyBufferSize));
        std::size_t got = 0;
        const int readError = source.ReadAt(offset + static_cast<std::int64_t>(outcome.copied),
                                            buffer_.get(), piece, got);
        // Whatever did arrive is written before a short read is reported, so the
        // destination holds exactly the bytes that were read.
        if (got > 0) {
            if (const int writeError = WriteThrough(buffer_.get(), got); writeError != 0) {
                outcome.status = CopyOutcome::Status::WriteFailed;
                outcome.error = writeError;
                return outcome;
            }
            outcome.copied += got;
            written_ += got;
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
    while (kernelCopy_ && outcome.copied < count) {
        loff_t from = offset + static_cast<loff_t>(outcome.copied);
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - outcome.copied, kKernelCopyPiece));
        const ssize_t moved = ::copy_file_range(source.Handle(), &from, handle_, nullptr, piece, 0);
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Refused, or failed without telling which side: the buffered copy redoes
            // this piece and reports a failure with the file it belongs to.
            if (!KernelCopyRefused(errno)) {
                break;
            }
            kernelCopy_ = false;
            break;
        }
        if (moved == 0) {
            outcome.status = CopyOutcome::Status::SourceEnded;
            return outcome;
        }
        outcome.copied += static_cast<std::uint64_t>(moved);
        written_ += static_cast<std::uint64_t>(moved);
    }
    if (outcome.copied < count) {
        CopyOutcome rest = CopyThroughBuffer(source, offset + static_cast<std::int64_t>(outcome.copied),
                                             count - outcome.copied);
        rest.copied += outcome.copied;
        return rest;
    }
    return outcome;
}

}  // namespace platform
