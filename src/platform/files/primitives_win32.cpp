// The file primitives on Windows, over the C runtime's descriptors: the same error
// numbers as on Linux (a missing file is ENOENT, so the ".cdi" retry works alike), 64-bit
// positions through _lseeki64, and FlushFileBuffers and MoveFileEx, written through, for
// putting a new file in the place of another. Windows has no folder descriptors and no
// files without a name: every name here is a whole path, and a new file is always named.
#include "platform/files/primitives.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/process/process.h"
#include "platform/windows_api.h"

#include <algorithm>
#include <cerrno>
#include <string>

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

int CreateForWriting(const std::string& path, int& handle) {
    if (IsDirectory(path)) {
        return EISDIR;
    }
    // Not truncated on opening: the source image must be recognised before anything of
    // it is lost.
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return errno;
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

namespace {

// The error numbers of the C runtime for what the Windows calls below report.
int ErrorNumberOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        default: return EIO;
    }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Names of a replacement tried before giving up; a clash is already rare.
constexpr int kNameAttempts = 100;

void Fill(HANDLE handle, FileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        // A device (NUL, CON, a serial port) or a pipe keeps no such information, but is
        // there all the same: neither a regular file nor a folder, it is written as it is.
        const DWORD type = ::GetFileType(handle);
        facts.exists = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
        return;
    }
    facts.exists = true;
    facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.regular = !facts.directory && ::GetFileType(handle) == FILE_TYPE_DISK;
    facts.device = info.dwVolumeSerialNumber;
    facts.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    facts.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    // Ticks of 100 ns since 1601.
    const std::uint64_t ticks =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    facts.modifiedSeconds = static_cast<std::int64_t>(ticks / 10000000);
    facts.modifiedNanoseconds = static_cast<std::int64_t>(ticks % 10000000) * 100;
}

std::wstring Wide(const std::string& path) {
    const int length = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

}  // namespace

int FactsOfPath(const std::string& path, FileFacts& facts) {
    facts = FileFacts{};
    // No access asked: only the file's information is read. A folder needs the backup
    // flag to be opened at all.
    const HANDLE handle =
        ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : ErrorNumberOf(error);
    }
    Fill(handle, facts);
    ::CloseHandle(handle);
    return 0;
}

int FactsOfHandle(int handle, FileFacts& facts) {
    facts = FileFacts{};
    const auto osHandle = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
    if (osHandle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    Fill(osHandle, facts);
    return 0;
}

std::string LinkTarget(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    // The system follows the link; the path of what it opened is the target. A link
    // that leads nowhere is replaced itself.
    const HANDLE handle =
        ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return path;
    }
    std::string target(MAX_PATH, '\0');
    DWORD length = ::GetFinalPathNameByHandleA(handle, target.data(), static_cast<DWORD>(target.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= target.size()) {
        target.resize(length + 1);
        length = ::GetFinalPathNameByHandleA(handle, target.data(), static_cast<DWORD>(target.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= target.size()) {
        return path;
    }
    target.resize(length);
    // "\\?\C:\..." and "\\?\UNC\server\...": the plain forms name the same file.
    if (target.rfind("\\\\?\\UNC\\", 0) == 0) {
        return "\\\\" + target.substr(8);
    }
    if (target.rfind("\\\\?\\", 0) == 0) {
        return target.substr(4);
    }
    return target;
}

int OpenIn(int, const std::string& name, bool forWriting, int& handle) {
    if (IsDirectory(name)) {
        return EISDIR;
    }
    // Shared for everything: the old image, held open to the end of the run, must not
    // keep the new one from taking its place.
    const HANDLE file = ::CreateFileA(name.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return ErrorNumberOf(::GetLastError());
    }
    const int fd =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(file), (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        return EMFILE;
    }
    handle = fd;
    return 0;
}

int Duplicate(int handle, int& copy) {
    const int fd = ::_dup(handle);
    if (fd < 0) {
        return errno;
    }
    copy = fd;
    return 0;
}

int OpenFolder(const std::string& path, int& folder, std::string& name) {
    folder = -1;
    name = path;
    return 0;
}

int CreateUnnamed(int, std::uint32_t, int&) {
    return ENOSYS;
}

int NameUnnamed(int, int, std::string&) {
    return ENOSYS;
}

int CreateBeside(int, const std::string& path, std::uint32_t, std::string& created, int& handle) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = ReplacementName(path);
        const InterruptsHeld held;
        RemoveOnInterrupt(-1, candidate);
        // Shared for removal, so that an interrupt can remove the file while it is open
        // and a staging file can be renamed into place while it is written.
        const HANDLE file =
            ::CreateFileA(candidate.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const int error = ErrorNumberOf(::GetLastError());
            KeepOnInterrupt(-1, candidate);
            if (error != EEXIST) {
                return error;
            }
            continue;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
        if (fd < 0) {
            ::CloseHandle(file);
            ::DeleteFileA(candidate.c_str());
            KeepOnInterrupt(-1, candidate);
            return EMFILE;
        }
        created = std::move(candidate);
        handle = fd;
        return 0;
    }
    // The names are all taken: no free one could be found.
    return EAGAIN;
}

void CopyOwnership(int, const FileFacts&) {
    // The new file takes the folder's inherited permissions, as any new file there does.
}

int CopyAttributes(int, int) {
    // Alike: what NTFS keeps beside a file's bytes is not carried over.
    return 0;
}

int SetMode(int, std::uint32_t) {
    return 0;
}

int SyncData(int handle) {
    const auto osHandle = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
    if (osHandle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    return ::FlushFileBuffers(osHandle) ? 0 : ErrorNumberOf(::GetLastError());
}

namespace {

// Written through: the call returns once the move is on the disk, which is all a folder
// sync would add. Without MOVEFILE_REPLACE_EXISTING in `flags` the move fails where the
// name is taken.
int Move(const std::string& from, const std::string& to, DWORD flags) {
    const std::wstring wideFrom = Wide(from);
    const std::wstring wideTo = Wide(to);
    if (wideFrom.empty() || wideTo.empty()) {
        return ENOENT;
    }
    if (!::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
        return ErrorNumberOf(::GetLastError());
    }
    return 0;
}

}  // namespace

int PutInPlace(int, const std::string& from, const std::string& to) {
    return Move(from, to, MOVEFILE_REPLACE_EXISTING);
}

// Windows has no exchanging rename: a file found at the look is replaced as it is now.
int PutInPlaceOf(int, const std::string& from, const std::string& to, const FileFacts& there) {
    return Move(from, to, there.exists ? MOVEFILE_REPLACE_EXISTING : 0);
}

int SyncFolder(int) {
    return 0;
}

int RemoveFile(int, const std::string& path) {
    return ::DeleteFileA(path.c_str()) ? 0 : ErrorNumberOf(::GetLastError());
}

namespace {

// Opens the entry `path` itself, a link (a reparse point) included, with `access`.
HANDLE OpenEntry(const std::string& path, DWORD access) {
    return ::CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsLink(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

int FactsOfEntry(int, const std::string& path, FileFacts& facts) {
    facts = FileFacts{};
    const HANDLE handle = OpenEntry(path, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : ErrorNumberOf(error);
    }
    Fill(handle, facts);
    if (IsLink(handle)) {
        facts.regular = false;
        facts.directory = false;
    }
    ::CloseHandle(handle);
    return 0;
}

int OpenEntryForReading(int, const std::string& path, int& handle) {
    const HANDLE file = OpenEntry(path, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) {
        return ErrorNumberOf(::GetLastError());
    }
    if (IsLink(file)) {
        ::CloseHandle(file);
        return ELOOP;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        return EMFILE;
    }
    handle = fd;
    return 0;
}

bool OwnedByUser(const FileFacts&) {
    return true;
}

bool SameName(const std::string& first, const std::string& second) {
    // Windows file names are compared without regard to letter case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace platform::os
