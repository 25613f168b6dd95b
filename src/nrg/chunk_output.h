// Building header chunks in memory and appending bytes to the destination. A failed
// write ends the run naming the file it was meant for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "nrg/encoders.h"
#include "platform/files/file.h"

namespace nrg {

using ChunkBytes = std::vector<std::uint8_t>;

void AppendBytes(platform::OutputFile& file, std::span<const std::uint8_t> bytes);

// Places a number, most significant byte first, or a 4-letter tag at `offset` of a chunk
// being built.
void PutBigEndian16(std::span<std::uint8_t> chunk, std::size_t offset, std::uint16_t value);
void PutBigEndian32(std::span<std::uint8_t> chunk, std::size_t offset, std::uint32_t value);
void PutTag(std::span<std::uint8_t> chunk, std::size_t offset, const char (&tag)[5]);

// A chunk of `bodySize` zero bytes behind its tag and its 32-bit size.
ChunkBytes NewChunk(const char (&tag)[5], std::uint32_t bodySize);
inline constexpr std::size_t kChunkHeadSize = 8;

// A value for a 32-bit NRG field; one that does not fit ends the run rather than wrap.
std::uint32_t FitNrgField(std::uint64_t value);

// A sector address for a cue entry, under the same rule: an address computed past 32
// bits (a track proper or the lead-out beyond the last 32-bit sector) ends the run.
std::uint32_t FitAddress(std::uint64_t lba);

}  // namespace nrg
