// Reading the image's structure: a position in the source and fixed-size little-endian
// reads from it. Skips only move the position, so a skip past the end is harmless and
// the read after it is what fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace cdi {

// Every number in a CDI header is stored least significant byte first.
constexpr std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

constexpr std::uint16_t LittleEndian16(const std::uint8_t* bytes) {
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

struct Source {
    platform::InputFile& file;
    std::int64_t position = 0;
    // Header fields are small and many (a v3.5 CD-Text block alone holds 18 of them), so
    // they are served from a window of the file that is read ahead in one piece.
    std::vector<std::uint8_t> window = {};
    std::int64_t windowStart = 0;

    const std::string& Name() const { return file.Name(); }
    void SeekTo(std::int64_t absolute) { position = absolute; }
    void Skip(std::int64_t count) { position += count; }
};

// Reads exactly `count` bytes of the header at the current position and moves past
// them. A short read means the header is cut off; a failed read is a read error.
void ReadHeaderBytes(Source& source, void* buffer, std::size_t count);
std::uint8_t ReadHeader8(Source& source);
std::uint16_t ReadHeader16(Source& source);
std::uint32_t ReadHeader32(Source& source);

}  // namespace cdi
