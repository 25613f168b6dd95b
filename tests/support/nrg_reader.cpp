// Reads an NRG image's chunk list back. The file ends with an 8-byte footer, "NERO" and
// the big-endian offset of the first chunk; from there chunks follow back to back, each
// a 4-character tag, a big-endian size and that many bytes, up to "END!", which must end
// right where the footer begins. Every position is checked before it is read, so a
// broken or hostile file only yields valid == false.
#include "nrg_reader.h"

#include <stdexcept>

namespace fixture {
namespace {

constexpr std::uint64_t kFooterSize = 8;
constexpr std::uint64_t kChunkHeaderSize = 8;

std::string Tag(const std::vector<std::uint8_t>& file, std::uint64_t at) {
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
    return std::string(begin, begin + 4);
}

}  // namespace

std::uint32_t BigEndian32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        throw std::out_of_range("BigEndian32At: 4 bytes at " + std::to_string(offset) + " lie outside " +
                                std::to_string(bytes.size()) + " bytes");
    }
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
           (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
}

NrgImage ReadNrg(const std::vector<std::uint8_t>& file) {
    NrgImage image;
    const std::uint64_t size = file.size();
    if (size < kFooterSize) {
        image.problem = "file of " + std::to_string(size) + " bytes is shorter than the footer";
        return image;
    }
    const std::uint64_t footer = size - kFooterSize;
    if (Tag(file, footer) != "NERO") {
        image.problem = "footer does not start with NERO";
        return image;
    }
    image.firstChunkOffset = BigEndian32At(file, static_cast<std::size_t>(footer + 4));

    std::uint64_t at = image.firstChunkOffset;
    if (at > footer) {
        image.problem =
            "first chunk offset " + std::to_string(at) + " lies beyond the footer at " + std::to_string(footer);
        return image;
    }
    // Every chunk moves `at` forward by at least 8 bytes, so the walk ends.
    for (;;) {
        if (at == footer) {
            image.problem = "no END! chunk before the footer";
            return image;
        }
        if (footer - at < kChunkHeaderSize) {
            image.problem = "chunk header at " + std::to_string(at) + " runs into the footer";
            return image;
        }
        NrgChunk chunk;
        chunk.tag = Tag(file, at);
        chunk.offset = at;
        const std::uint64_t chunkSize = BigEndian32At(file, static_cast<std::size_t>(at + 4));
        const std::uint64_t bodyStart = at + kChunkHeaderSize;
        if (chunkSize > footer - bodyStart) {
            image.problem = "chunk \"" + chunk.tag + "\" at " + std::to_string(at) + " claims " +
                            std::to_string(chunkSize) + " bytes, past the footer";
            return image;
        }
        const auto body = file.begin() + static_cast<std::ptrdiff_t>(bodyStart);
        chunk.body.assign(body, body + static_cast<std::ptrdiff_t>(chunkSize));
        image.chunks.push_back(std::move(chunk));
        at = bodyStart + chunkSize;

        if (image.chunks.back().tag == "END!") {
            if (chunkSize != 0) {
                image.problem = "END! chunk has size " + std::to_string(chunkSize) + ", not 0";
            } else if (at != footer) {
                image.problem = std::to_string(footer - at) + " bytes between END! and the footer";
            } else {
                image.valid = true;
            }
            return image;
        }
    }
}

}  // namespace fixture
