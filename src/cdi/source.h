// Reading the image's structure: a position in the source and fixed-size reads from it.
// Skips only move the position, so a skip past the end is harmless and the read after it
// is what finds the end. Every read of the image's structure, the trailer's included,
// goes through ReadHeaderBytes, and each reader decides what the end means to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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

// A read that may go as far as the file does.
inline constexpr std::int64_t kToTheEnd = std::numeric_limits<std::int64_t>::max();

struct Source {
    platform::InputFile& file;
    std::int64_t position = 0;
    // Header fields are small and many (a v3.5 CD-Text block alone holds 18 of them), so
    // they are served from a window of the file that is read ahead in one piece.
    std::vector<std::uint8_t> window = {};
    std::int64_t windowStart = 0;
    // Where the trailer begins, once ReadTrailer has found it: reads that serve what the
    // image tells of the disc beside its tracks stop there.
    std::int64_t trailerStart = kToTheEnd;

    const std::string& Name() const { return file.Name(); }
    void SeekTo(std::int64_t absolute) { position = absolute; }
    void Skip(std::int64_t count) { position += count; }
};

// Reads exactly `count` bytes at the current position and moves past them. False, and
// the position unmoved, when they do not all lie in the file before `limit`: the image
// ends there. A failed read is a read error.
bool ReadHeaderBytes(Source& source, void* buffer, std::size_t count, std::int64_t limit = kToTheEnd);

}  // namespace cdi
