// The file type on Windows, over the C runtime's descriptors: the same error numbers as
// on Linux (a missing file is ENOENT, so the ".cdi" retry works alike), 64-bit
// positions through _lseeki64, and every copy through the one buffer, as Windows has
// no kernel copy between two descriptors.
#include "platform/file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Largest piece handed to one _read or _write, whose counts are unsigned int.
constexpr std::size_t kLargestTransfer = 1u << 30;

bool IsDirectory(const std::string& path) {
    struct _stati64 info {};
    return ::_stati64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR;
}

// Two descriptors name the same file when volume and file index agree; names cannot
// tell (short names, case, links).
bool SameFile(int first, int second) {
    const auto firstHandle = reinterpret_cast<HANDLE>(::_get_osfhandle(first));
    const auto secondHandle = reinterpret_cast<HANDLE>(::_get_osfhandle(second));
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (firstHandle == INVALID_HANDLE_VALUE || secondHandle == INVALID_HANDLE_VALUE ||
        !::GetFileInformationByHandle(firstHandle, &a) || !::GetFileInformationByHandle(secondHandle, &b)) {
        return false;
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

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
    // Windows refuses to open a directory with EACCES; Linux says what it is.
    if (IsDirectory(path)) {
        return EISDIR;
    }
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return errno;
    }
    handle_ = fd;
    return 0;
}

int InputFile::Size(std::int64_t& size) {
    const __int64 end = ::_lseeki64(handle_, 0, SEEK_END);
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
    if (::_lseeki64(handle_, offset, SEEK_SET) < 0) {
        return errno;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const auto piece = static_cast<unsigned>(std::min(count - done, kLargestTransfer));
        const int got = ::_read(handle_, out + done, piece);
        if (got < 0) {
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
        ::_close(handle_);
        handle_ = -1;
    }
}

// --------------------------------------------------------------------------- output

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    if (handle_ >= 0) {
        ::_close(handle_);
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
            ::_close(handle_);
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
    if (IsDirectory(path)) {
        return EISDIR;
    }
    // Not truncated on opening: the source image must be recognised before anything of
    // it is lost.
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return errno;
    }
    if (keep != nullptr && keep->IsOpen() && SameFile(keep->Handle(), fd)) {
        ::_close(fd);
        return EEXIST;
    }
    struct _stati64 info {};
    if (::_fstati64(fd, &info) != 0) {
        const int error = errno;
        ::_close(fd);
        return error;
    }
    // Devices such as NUL have no length to cut.
    if ((info.st_mode & _S_IFMT) == _S_IFREG && ::_chsize_s(fd, 0) != 0) {
        const int error = errno;
        ::_close(fd);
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
        const auto piece = static_cast<unsigned>(std::min(count - done, kLargestTransfer));
        const int put = ::_write(handle_, in + done, piece);
        if (put < 0) {
            return errno;
        }
        if (put == 0) {
            // The runtime reports a full disk as a write of nothing.
            return ENOSPC;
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
    const int closeResult = ::_close(handle_);
    const int closeError = closeResult != 0 ? errno : 0;
    handle_ = -1;
    return flushError != 0 ? flushError : closeError;
}

CopyOutcome OutputFile::CopyThroughBuffer(InputFile& source, std::int64_t offset, std::uint64_t count) {
    CopyOutcome outcome;
    if (!buffer_) {
        buffer_ = std::make_unique<std::uint8_t[]>(kCopyBufferSize);
    }
    while (outcome.copied < count) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - outcome.copied, kCopyBufferSize));
        std::size_t got = 0;
        const int readError =
            source.ReadAt(offset + static_cast<std::int64_t>(outcome.copied), buffer_.get(), piece, got);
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
    if (const int error = Flush(); error != 0) {
        CopyOutcome outcome;
        outcome.status = CopyOutcome::Status::WriteFailed;
        outcome.error = error;
        return outcome;
    }
    return CopyThroughBuffer(source, offset, count);
}

}  // namespace platform
