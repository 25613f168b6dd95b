#include "nrg/chunk_output.h"

#include <algorithm>
#include <limits>

#include "core/fatal_error.h"

namespace nrg {

void AppendBytes(platform::OutputFile& file, std::span<const std::uint8_t> bytes) {
    if (const int error = file.Write(bytes.data(), bytes.size()); error != 0) {
        core::FatalError(core::FatalKind::DestinationFailed, file.Name(), error);
    }
}

void PutBigEndian16(std::span<std::uint8_t> chunk, std::size_t offset, std::uint16_t value) {
    const auto bytes = ToBigEndian16(value);
    std::copy(bytes.begin(), bytes.end(), chunk.subspan(offset, bytes.size()).begin());
}

void PutBigEndian32(std::span<std::uint8_t> chunk, std::size_t offset, std::uint32_t value) {
    const auto bytes = ToBigEndian32(value);
    std::copy(bytes.begin(), bytes.end(), chunk.subspan(offset, bytes.size()).begin());
}

void PutTag(std::span<std::uint8_t> chunk, std::size_t offset, const char (&tag)[5]) {
    std::copy(tag, tag + 4, chunk.subspan(offset, 4).begin());
}

ChunkBytes NewChunk(const char (&tag)[5], std::uint32_t bodySize) {
    ChunkBytes chunk(kChunkHeadSize + bodySize);
    PutTag(chunk, 0, tag);
    PutBigEndian32(chunk, 4, bodySize);
    return chunk;
}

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
