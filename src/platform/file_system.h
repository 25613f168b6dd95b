// What InputFile and OutputFile need of the operating system, one call per primitive,
// each on a descriptor of the C runtime and each returning the error number it met (0
// for none). Buffering, fault injection and the choice between the kernel copy and the
// buffer are the same on every system and stay in file.cpp; file_posix.cpp and
// file_win32.cpp hold only these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace platform::os {

// Opens an existing file for binary reading. A directory is refused with EISDIR, and a
// FIFO without a writer does not hold the open up.
int OpenForReading(const std::string& path, int& handle);

// The file's length, found as the position of a seek to its end.
int FileSize(int handle, std::int64_t& size);

// Reads up to `count` bytes at `offset` (not negative), repeating short reads until the
// count is reached or the file ends; `done` is what arrived, also on a failure.
int ReadAt(int handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& done);

// Opens `path` for binary writing, making it when it is missing, and empties it unless it
// is empty already or has no length to cut (a device). When `keep` (a descriptor, or -1)
// is the same file, nothing is emptied and EEXIST is returned. A FIFO without a reader
// fails rather than waiting for one.
int CreateForWriting(const std::string& path, int keep, int& handle);

// Writes all `count` bytes unless a write fails; `done` is what got out either way, so a
// copy that fails part way knows how far it came.
int WriteAll(int handle, const void* data, std::size_t count, std::size_t& done);

int Close(int handle);

struct KernelCopy {
    CopyOutcome outcome;
    // The kernel declined; outcome.copied bytes are out, the rest is still to copy.
    bool refused = false;
};

// Copies `count` bytes of `source` from `offset` on to `destination`, whose next byte is
// at `position`, without the bytes passing through the process.
KernelCopy CopyInKernel(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count);

// ------------------------------------------------- replacing the destination, staging
// The destination is written to a new file beside it and put in its place only when
// complete; the staging files are claimed for the whole run. These calls serve that.

// What the file layer learns of a file before it writes one: whether it is there, its
// kind, what identifies it, and what a copy of it seen through another path shares.
struct FileFacts {
    bool exists = false;
    bool regular = false;
    bool directory = false;
    std::uint64_t device = 0;
    std::uint64_t index = 0;  // the inode; on Windows the file index
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;  // as finely as the system keeps it
    std::uint32_t mode = 0;                // permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// The facts of the file that `path` reaches, links followed. A name that reaches no file
// is no failure: `exists` stays false.
int FactsOfPath(const std::string& path, FileFacts& facts);
int FactsOfHandle(int handle, FileFacts& facts);

// The path at the end of `path`'s chain of symbolic links, reached or not; `path` itself
// when it is no link or the chain cannot be followed (the open then says why).
std::string LinkTarget(const std::string& path);

// Whether `path`, an existing file, could be opened for writing; nothing of it changes.
int ProbeWriting(const std::string& path);

// Creates `path` for binary writing; an existing file or link of that name is EEXIST.
int CreateNew(const std::string& path, int& handle);

// Gives the file the owner and permissions of `like`, where the system allows.
void CopyOwnership(int handle, const FileFacts& like);

// Puts `from` in the place of `to`, replacing a file there in one step.
int PutInPlace(const std::string& from, const std::string& to);

int RemoveFile(const std::string& path);

// Opens a staging file for binary writing: a regular file or a new one, never through a
// symbolic link (kErrorSymbolicLink, kErrorNotRegular), never the file `keep` is
// (EEXIST), and claimed for as long as a descriptor of it stays open (on Linux an
// exclusive flock, on Windows a share mode that admits no other writer). A file that
// another process claims is kErrorInUse and left as it was; else it is emptied.
int OpenStage(const std::string& path, int keep, int& handle);

// kErrorInUse when another process claims the staging file `path`, else 0; nothing is
// created or changed.
int ProbeStage(const std::string& path);

// A second descriptor of the same open file, sharing its claim.
int Duplicate(int handle, int& copy);

#if defined(QUILLON_NAIVE_COPY)
// The benchmark's comparison copy: every sector read and written as one item through
// stdio streams.
CopyOutcome CopyBySector(int source, std::int64_t offset, int destination, std::uint64_t count);
#endif

}  // namespace platform::os
