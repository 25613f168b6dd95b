// The file primitives on Windows, over the C runtime's descriptors: the same error
// numbers as on Linux (a missing file is ENOENT, so the ".cdi" retry works alike), 64-bit
// positions through _lseeki64, and every copy through the one buffer, as Windows has no
// kernel copy between two descriptors.
#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/windows_api.h"

#include <algorithm>
#include <cerrno>

namespace platform::os {

namespace {

// Largest piece handed to one _read or _write, whose counts are unsigned int.
constexpr std::size_t kLargestTransfer = 1u << 30;

// Moves `count` bytes in such pieces, `done` counting what moved: `move` moves one piece
// from `done` on and returns what it moved, or -1 with errno set. A piece that moves
// nothing ends the loop with `nothingMoved`.
template <typename Move>
int InPieces(std::size_t count, std::size_t& done, int nothingMoved, Move move) {
    while (done < count) {
        const int moved = move(static_cast<unsigned>(std::min(count - done, kLargestTransfer)));
        if (moved < 0) {
            return errno;
        }
        if (moved == 0) {
            return nothingMoved;
        }
        done += static_cast<std::size_t>(moved);
    }
    return 0;
}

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

int OpenForReading(const std::string& path, int& handle) {
    // Windows refuses to open a directory with EACCES; Linux says what it is.
    if (IsDirectory(path)) {
        return EISDIR;
    }
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return errno;
    }
    handle = fd;
    return 0;
}

int FileSize(int handle, std::int64_t& size) {
    const __int64 end = ::_lseeki64(handle, 0, SEEK_END);
    if (end < 0) {
        return errno;
    }
    size = end;
    return 0;
}

int ReadAt(int handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    if (::_lseeki64(handle, offset, SEEK_SET) < 0) {
        return errno;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    // A read of nothing is the end of the file.
    return InPieces(count, done, 0, [&](unsigned piece) { return ::_read(handle, out + done, piece); });
}

int CreateForWriting(const std::string& path, int keep, int& handle) {
    if (IsDirectory(path)) {
        return EISDIR;
    }
    // Not truncated on opening: the source image must be recognised before anything of
    // it is lost.
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return errno;
    }
    if (keep >= 0 && SameFile(keep, fd)) {
        ::_close(fd);
        return EEXIST;
    }
    struct _stati64 info {};
    if (::_fstati64(fd, &info) != 0) {
        const int error = errno;
        ::_close(fd);
        return error;
    }
    // Devices such as NUL have no length to cut, and an empty file needs no cut.
    if ((info.st_mode & _S_IFMT) == _S_IFREG && info.st_size > 0 && ::_chsize_s(fd, 0) != 0) {
        const int error = errno;
        ::_close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

int WriteAll(int handle, const void* data, std::size_t count, std::size_t& done) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    done = 0;
    // The runtime reports a full disk as a write of nothing.
    return InPieces(count, done, ENOSPC, [&](unsigned piece) { return ::_write(handle, in + done, piece); });
}

int Close(int handle) {
    return ::_close(handle) != 0 ? errno : 0;
}

KernelCopy CopyInKernel(int, std::int64_t, int, std::uint64_t, std::uint64_t) {
    KernelCopy refused;
    refused.refused = true;
    return refused;
}

}  // namespace platform::os
