// Copies between two files that the bytes never pass through the process for: on Linux
// splice through a pipe of the process's own, and block sharing where the file system
// clones (FICLONERANGE, copy_file_range). Windows has no such copy between two
// descriptors, so there every copy is refused and goes through the output file's buffer.
#pragma once

#include <cstdint>

namespace platform {

// How a copy of bytes from an input file ended, in the kernel or through the buffer.
// Every copy keeps one contract, the track copy's in transfer/sector_copy.h: it stops at
// the first failure, and `copied` counts the source bytes the destination holds.
struct CopyOutcome {
    enum class Status { Done, ReadFailed, SourceEnded, WriteFailed };
    Status status = Status::Done;
    int error = 0;
    std::uint64_t copied = 0;
};

// Whether the file system of one destination lets its copies share the source's disk
// blocks: not known before the first copy that could, then known for the file's life.
enum class BlockSharing : std::uint8_t { Untried, Works, Refused };

namespace os {

struct KernelCopy {
    CopyOutcome outcome;
    // The kernel declined; outcome.copied bytes are out, the rest is still to copy.
    bool refused = false;
};

// The two calls that share blocks. Both take the positions they are given and leave the
// positions of both files where they were.

// Gives `destination` the source's own blocks for the `count` bytes (whole blocks) at
// `offset`, as its bytes at `position`: all of them, or none on a failure (FICLONERANGE,
// which does nothing but share).
int CloneBlocks(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count);

// Copies up to `count` bytes at `offset` to `position` in one call of the kernel, which
// shares the blocks where it can (copy_file_range); `done` is what it moved, 0 when it
// moved nothing.
int CopyRange(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count,
              std::uint64_t& done);

// The two calls as a copy makes them: the system's, or where a test or a fault injector
// stands in for them, its own. The caller hands them down, so the kernel copy needs
// nothing of the file layer's table of calls above it.
struct SharingCalls {
    decltype(&CloneBlocks) cloneBlocks = CloneBlocks;
    decltype(&CopyRange) copyRange = CopyRange;
};

// Copies `count` bytes of `source` from `offset` on to `destination`, whose next byte is
// at `position`, without the bytes passing through the process. Where the file system
// can, whole blocks are shared with the source instead of copied; `sharing` is what the
// copies into this destination have learnt of that so far. The destination's own position
// ends after the last byte copied.
KernelCopy CopyInKernel(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count,
                        BlockSharing& sharing, const SharingCalls& calls);

// Whether a copy from `offset` in a source to `position` in `destination` shares the
// source's whole blocks: the copies into the destination are known to share them
// (`sharing`), and the two positions lie at the same place within a block. Such a copy
// takes about no time, however long; only the partial blocks at its two ends are
// written.
bool SharesBlocks(int destination, std::int64_t offset, std::uint64_t position, BlockSharing sharing);

}  // namespace os

}  // namespace platform
