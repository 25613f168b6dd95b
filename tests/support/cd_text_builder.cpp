// A stand-in encoder until the full one comes: single-byte text of types 0x80 (titles)
// and 0x81 (performers), then the three size-information packs, per block.
#include "support/cd_text_builder.h"

#include <algorithm>
#include <array>

namespace fixture {
namespace {

constexpr std::size_t kPackSize = 18, kTextSize = 12;
constexpr std::uint8_t kTitle = 0x80, kPerformer = 0x81, kSizeInfo = 0x8F;

std::uint16_t Crc(const std::uint8_t* bytes) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return static_cast<std::uint16_t>(~crc);
}

struct Block {
    Bytes packs;
    std::uint8_t sequence = 0;
    std::array<std::uint8_t, 16> counts{};
    int number = 0;

    void Add(std::uint8_t type, std::uint8_t track, std::uint8_t position, const std::uint8_t* text) {
        std::array<std::uint8_t, kPackSize> pack{};
        pack[0] = type;
        pack[1] = track;
        pack[2] = sequence++;
        pack[3] = static_cast<std::uint8_t>(number << 4 | std::min<int>(position, 15));
        std::copy(text, text + kTextSize, pack.begin() + 4);
        const std::uint16_t crc = Crc(pack.data());
        pack[16] = static_cast<std::uint8_t>(crc >> 8);
        pack[17] = static_cast<std::uint8_t>(crc);
        packs.insert(packs.end(), pack.begin(), pack.end());
        ++counts[type - kTitle];
    }

    // The items of one type, disc first, each ended by a NUL, in packs of 12 bytes.
    void AddText(std::uint8_t type, const std::string& disc, const std::vector<std::string>& tracks) {
        Bytes text;
        std::vector<std::uint8_t> trackOf;  // the track of each byte
        std::vector<std::uint8_t> positionOf;
        const auto item = [&](const std::string& value, std::size_t track) {
            for (std::size_t i = 0; i <= value.size(); ++i) {
                text.push_back(i < value.size() ? static_cast<std::uint8_t>(value[i]) : 0);
                trackOf.push_back(static_cast<std::uint8_t>(track));
                positionOf.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(i, 15)));
            }
        };
        item(disc, 0);
        for (std::size_t t = 0; t < tracks.size(); ++t) item(tracks[t], t + 1);
        while (text.size() % kTextSize != 0) {
            text.push_back(0);
        }
        for (std::size_t at = 0; at < text.size(); at += kTextSize) {
            const std::size_t first = std::min(at, trackOf.size() - 1);
            Add(type, trackOf[first], positionOf[first], text.data() + at);
        }
    }

    void AddSizeInfo(std::uint8_t lastTrack, int blockCount, const std::vector<std::uint8_t>& lastSequences) {
        counts[kSizeInfo - kTitle] = 3;
        std::array<std::uint8_t, 36> info{};
        info[0] = 0x00;  // ISO 8859-1
        info[1] = 1;
        info[2] = lastTrack;
        std::copy(counts.begin(), counts.end(), info.begin() + 4);
        for (int b = 0; b < blockCount; ++b) {
            info[20 + b] = lastSequences[static_cast<std::size_t>(b)];
            info[28 + b] = 0x09;  // English
        }
        for (std::uint8_t k = 0; k < 3; ++k) {
            Add(kSizeInfo, k, 0, info.data() + kTextSize * k);
        }
    }
};

}  // namespace

Bytes EncodeCdText(const CdTextContent& content) {
    std::vector<Block> blocks(static_cast<std::size_t>(content.blocks));
    std::vector<std::uint8_t> lastSequences;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        Block& block = blocks[b];
        block.number = static_cast<int>(b);
        block.AddText(kTitle, content.album, content.titles);
        block.AddText(kPerformer, content.performer, content.performers);
        // The three size-information packs close the block.
        lastSequences.push_back(static_cast<std::uint8_t>(block.sequence + 2));
    }
    Bytes packs;
    const auto lastTrack = static_cast<std::uint8_t>(std::max<std::size_t>(1, content.titles.size()));
    for (Block& block : blocks) {
        block.AddSizeInfo(lastTrack, content.blocks, lastSequences);
        packs.insert(packs.end(), block.packs.begin(), block.packs.end());
    }
    return packs;
}

}  // namespace fixture
