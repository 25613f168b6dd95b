// Reads back the chunks of an NRG image for assertions: the footer, then each chunk
// from the footer's offset up to "END!".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct NrgChunk {
    std::string tag;
    std::uint64_t offset = 0;        // position of the tag in the file
    std::vector<std::uint8_t> body;  // the chunkSize bytes after the size field
};

struct NrgImage {
    std::uint32_t firstChunkOffset = 0;
    std::vector<NrgChunk> chunks;  // in file order, "END!" included
    // Footer, chunk sizes and the end chunk are consistent: the chunks fit before the
    // footer, "END!" is reached, has size 0 and ends exactly where the footer begins.
    bool valid = false;
    std::string problem;  // why not valid
};

NrgImage ReadNrg(const std::vector<std::uint8_t>& file);

// Throws std::out_of_range when the 4 bytes do not lie inside `bytes`.
std::uint32_t BigEndian32At(const std::vector<std::uint8_t>& bytes, std::size_t offset);

}  // namespace fixture
