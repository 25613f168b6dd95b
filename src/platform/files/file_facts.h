// What the file layer learns of a file before it writes one.
#pragma once

#include <cstdint>

namespace platform::os {

// Whether a file is there, its kind, what identifies it, and what a copy of it seen
// through another path shares.
struct FileFacts {
    bool exists = false;
    bool regular = false;
    bool directory = false;
    bool link = false;  // a symbolic link, where it was looked at without following links
    std::uint64_t device = 0;
    std::uint64_t index = 0;  // the inode; on Windows the file index
    std::uint64_t mount = 0;  // the number of the mount it was reached through; 0 where untold
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;  // as finely as the system keeps it
    std::uint32_t mode = 0;                // permission bits, the sticky bit among them
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// The symbolic links a chain of them may hold before a walk along it gives up with
// ELOOP, as the kernel does.
inline constexpr int kMostLinksFollowed = 40;

// Whether the facts are those of one and the same file.
inline bool SameFile(const FileFacts& first, const FileFacts& second) {
    return first.exists && second.exists && first.device == second.device && first.index == second.index;
}

}  // namespace platform::os
