// The splice copy of Linux, for the kernel copy's bytes that are copied rather than
// shared.
#pragma once

#include <cstdint>

#include "platform/kernel_copy/kernel_copy.h"

namespace platform::os {

// Copies `count` bytes of `source` from `offset` on to `destination`'s own position,
// which is `position`, through the process's pipe; refused where the kernel declines to
// splice either file.
KernelCopy SpliceCopy(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count);

}  // namespace platform::os
