// Windows has no copy between two descriptors of the C runtime that keeps the bytes out
// of the process, nor a way to share a file's blocks with another: every copy is
// refused, and goes through the output file's buffer.
#include "platform/kernel_copy/kernel_copy.h"

#include <cerrno>

namespace platform::os {

KernelCopy CopyInKernel(int, std::int64_t, int, std::uint64_t, std::uint64_t, BlockSharing&, const SharingCalls&) {
    KernelCopy refused;
    refused.refused = true;
    return refused;
}

bool SharesBlocks(int, std::int64_t, std::uint64_t, BlockSharing) {
    return false;
}

int CloneBlocks(int, std::int64_t, int, std::uint64_t, std::uint64_t) {
    return EOPNOTSUPP;
}

int CopyRange(int, std::int64_t, int, std::uint64_t, std::uint64_t, std::uint64_t& done) {
    done = 0;
    return EOPNOTSUPP;
}

}  // namespace platform::os
