// What InputFile and OutputFile need of the operating system, one call per primitive,
// each on a descriptor of the C runtime and each returning the error number it met (0
// for none). Buffering and the choice between the kernel copy and the buffer are the
// same on every system and stay in file.cpp; file_posix.cpp and file_win32.cpp hold
// only these.
//
// The file types call the primitives through a table, as a reader of disc images takes
// its file callbacks: a test puts a table in its place that wraps the system's and makes
// a call fail the way a damaged or full disk does, so the failure goes through the file
// types' own error handling; the benchmark puts in a copy of its own.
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

// The primitives above, as the file types reach them: they call none of them but
// through Current().
struct Primitives {
    decltype(&OpenForReading) openForReading;
    decltype(&FileSize) fileSize;
    decltype(&ReadAt) readAt;
    decltype(&CreateForWriting) createForWriting;
    decltype(&WriteAll) writeAll;
    decltype(&Close) close;
    decltype(&CopyInKernel) copyInKernel;
};

// The system's own primitives.
const Primitives& System();

// The primitives the file types call: the system's, unless a ScopedPrimitives lives.
const Primitives& Current();

// Puts `primitives` in the place of the current ones while it lives. Files opened before
// are served by the new table too; `primitives` must outlive this.
class ScopedPrimitives {
public:
    explicit ScopedPrimitives(const Primitives& primitives);
    ~ScopedPrimitives();
    ScopedPrimitives(const ScopedPrimitives&) = delete;
    ScopedPrimitives& operator=(const ScopedPrimitives&) = delete;

private:
    const Primitives* previous_;
};

}  // namespace platform::os
