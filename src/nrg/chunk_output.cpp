/*
 * Narrows 64-bit values to 32-bit header fields and writes header bytes, ending the run when a
 * value is too large or a write fails.
 */
#include "nrg/chunk_output.h"

#include <limits>

#include "core/fatal_error.h"

namespace nrg {

void AppendBytes(platform::OutputFile& file, std::span<const std::uint8_t> bytes) {
    if (const int error = file.Write(bytes.data(), bytes.size()); error != 0) {
        core::FatalError(core::FatalKind::DestinationFailed, file.Name(), error);
    }
}

// Callers must do their sums in 64 bits first, since one already wrapped would pass here.
// 0xFFFFFFFF still fits; 0x100000000 is refused.
std::uint32_t FitNrgField(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        core::FatalError(core::FatalKind::FormatError, "Image too large for NRG format");
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t FitAddress(std::uint64_t lba) {
    if (lba > std::numeric_limits<std::uint32_t>::max()) {
        core::FatalError(core::FatalKind::FormatError, "Unsupported format: Sector address beyond 32 bits");
    }
    return static_cast<std::uint32_t>(lba);
}

}  // namespace nrg
