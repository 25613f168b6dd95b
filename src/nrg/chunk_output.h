// Building header chunks in byte arrays, and appending header bytes to the destination,
// where a failed write ends the run naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nrg/encoders.h"
#include "platform/files/file.h"

namespace nrg {

void AppendBytes(platform::OutputFile& file, std::span<const std::uint8_t> bytes);

// Places a big-endian 32-bit number at `offset` of a chunk being built.
template <std::size_t N>
constexpr void PutBigEndian32(std::uint8_t (&chunk)[N], std::size_t offset, std::uint32_t value) {
    const auto bytes = ToBigEndian32(value);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        chunk[offset + i] = bytes[i];
    }
}

template <std::size_t N>
constexpr void PutTag(std::uint8_t (&chunk)[N], std::size_t offset, const char (&tag)[5]) {
    for (std::size_t i = 0; i < 4; ++i) {
        chunk[offset + i] = static_cast<std::uint8_t>(tag[i]);
    }
}

// A value for a 32-bit NRG field; one that does not fit ends the run rather than wrap.
std::uint32_t FitNrgField(std::uint64_t value);

// A sector address for a cue entry, under the same rule: an address computed past 32
// bits (a track proper or the lead-out beyond the last 32-bit sector) ends the run.
std::uint32_t FitAddress(std::uint64_t lba);

}  // namespace nrg
