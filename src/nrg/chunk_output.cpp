#include "nrg/chunk_output.h"

#include <limits>

#include "frontend/fatal_error.h"

namespace nrg {

void AppendBytes(platform::OutputFile& file, std::span<const std::uint8_t> bytes) {
    if (const int error = file.Write(bytes.data(), bytes.size()); error != 0) {
        frontend::FatalError(frontend::FatalKind::DestinationFailed, file.Name(), error);
    }
}

std::uint32_t FitNrgField(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        frontend::FatalError(frontend::FatalKind::FormatError, "Image too large for NRG format");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace nrg
