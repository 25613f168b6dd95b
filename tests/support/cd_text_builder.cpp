// A pack, 18 bytes: type, track of its first character, sequence number in the block,
// block (bits 4-6) and characters of the item before the pack (bits 0-3), 12 bytes of
// text, CRC. A type's items are one stream of zero-ended text cut into packs, the last one
// padded with zeros; a block ends in three size-information packs (type 0x8F, track bytes
// 0, 1, 2) holding character code, first and last track, copyright, the packs of each type,
// every block's last sequence number and every block's language.
#include "cd_text_builder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "nrg/cd_text.h"

namespace fixture {
namespace {

constexpr std::size_t kTextBytes = 12;
constexpr std::uint8_t kTitle = 0x80;
constexpr std::uint8_t kPerformer = 0x81;
constexpr std::uint8_t kSizeInformation = 0x8F;
constexpr std::uint8_t kNotAType = 0x90;
constexpr std::uint8_t kIsoLatin1 = 0x00;
constexpr std::array<std::uint8_t, 2> kLanguages = {0x09, 0x08};  // English, German
constexpr std::size_t kLongItem = 161;

struct PackText {
    std::uint8_t type = 0;
    std::uint8_t track = 0;
    std::uint8_t position = 0;  // characters of the item before the pack, at most 15
    std::array<std::uint8_t, kTextBytes> text = {};
};

// The items of tracks 0, 1, 2, ... one after another, each ended by a zero, cut into packs.
// An unterminated run loses its last zero and is padded with blanks, which only lengthen
// its last item.
std::vector<PackText> EncodeRun(std::uint8_t type, const std::vector<std::string>& items, bool unterminated) {
    Bytes stream;
    std::vector<std::uint8_t> trackOf;    // per byte of the stream
    std::vector<std::size_t> positionOf;  // per byte: characters of its item before it
    for (std::size_t track = 0; track < items.size(); ++track) {
        const bool last = track + 1 == items.size();
        const std::size_t length = items[track].size() + (last && unterminated ? 0 : 1);
        for (std::size_t i = 0; i < length; ++i) {
            stream.push_back(i < items[track].size() ? static_cast<std::uint8_t>(items[track][i]) : 0);
            trackOf.push_back(static_cast<std::uint8_t>(track));
            positionOf.push_back(i);
        }
    }
    const std::size_t padded = (stream.size() + kTextBytes - 1) / kTextBytes * kTextBytes;
    stream.resize(padded, unterminated ? ' ' : 0);

    std::vector<PackText> packs;
    for (std::size_t at = 0; at < stream.size(); at += kTextBytes) {
        PackText pack;
        pack.type = type;
        pack.track = trackOf[at];
        pack.position = static_cast<std::uint8_t>(std::min<std::size_t>(positionOf[at], 15));
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), kTextBytes, pack.text.begin());
        packs.push_back(pack);
    }
    return packs;
}

// The content as the spoil wants it before it is encoded.
CdTextContent Spoiled(CdTextContent content) {
    switch (content.spoil) {
        case CdTextSpoil::BeyondTracks: content.titles.push_back("Hidden track"); break;
        case CdTextSpoil::LongItem: content.titles.front().resize(kLongItem, '.'); break;
        case CdTextSpoil::TabFirstTrack:
            content.album.clear();
            content.titles.front().assign(1, '\t');  // a tab: "the same as the track before"
            break;
        default: break;
    }
    return content;
}

std::vector<PackText> EncodeBlockText(const CdTextContent& content, int block) {
    std::vector<std::string> titles = {content.album};
    titles.insert(titles.end(), content.titles.begin(), content.titles.end());
    std::vector<PackText> packs = EncodeRun(kTitle, titles, block == 0 && content.spoil == CdTextSpoil::Unterminated);
    if (!content.performer.empty() || !content.performers.empty()) {
        std::vector<std::string> performers = {content.performer};
        performers.insert(performers.end(), content.performers.begin(), content.performers.end());
        const std::vector<PackText> more = EncodeRun(kPerformer, performers, false);
        packs.insert(packs.end(), more.begin(), more.end());
    }
    return packs;
}

// 36 bytes: character code, first track, last track, copyright, the packs of each type
// 0x80-0x8F, the last sequence number of blocks 0-7, the language of blocks 0-7.
std::array<std::uint8_t, 3 * kTextBytes> SizeInformation(const std::vector<PackText>& text, std::uint8_t lastTrack,
                                                         const std::vector<std::size_t>& blockPacks) {
    std::array<std::uint8_t, 3 * kTextBytes> info = {};
    info[0] = kIsoLatin1;
    info[1] = 1;
    info[2] = lastTrack;
    for (const PackText& pack : text) ++info[4 + (pack.type - 0x80)];
    info[4 + (kSizeInformation - 0x80)] = 3;
    for (std::size_t b = 0; b < blockPacks.size(); ++b) {
        info[20 + b] = static_cast<std::uint8_t>(blockPacks[b] - 1);
        info[28 + b] = kLanguages[b];
    }
    return info;
}

std::vector<PackText> SizeInformationPacks(const std::array<std::uint8_t, 3 * kTextBytes>& info) {
    std::vector<PackText> packs(3);
    for (std::size_t i = 0; i < packs.size(); ++i) {
        packs[i].type = kSizeInformation;
        packs[i].track = static_cast<std::uint8_t>(i);
        std::copy_n(info.begin() + static_cast<std::ptrdiff_t>(i * kTextBytes), kTextBytes, packs[i].text.begin());
    }
    return packs;
}

void AppendPack(Bytes& out, const PackText& pack, int block, std::uint8_t sequence) {
    const std::size_t start = out.size();
    out.push_back(pack.type);
    out.push_back(pack.track);
    out.push_back(sequence);
    out.push_back(static_cast<std::uint8_t>(block << 4 | pack.position));
    out.insert(out.end(), pack.text.begin(), pack.text.end());
    // The program's own CRC: tests/cd_text_test.cpp checks it against packs worked out by
    // hand.
    const std::uint16_t crc = nrg::CdTextCrc(std::span<const std::uint8_t, 16>(out.data() + start, 16));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
}

}  // namespace

Bytes EncodeCdText(const CdTextContent& original) {
    if (original.titles.empty()) throw std::invalid_argument("CD-Text needs the title of at least one track");
    if (original.blocks < 1 || original.blocks > static_cast<int>(kLanguages.size())) {
        throw std::invalid_argument("CD-Text of 1 or 2 blocks only");
    }
    const CdTextContent content = Spoiled(original);
    const CdTextSpoil spoil = content.spoil;
    const bool raiseLastTrack = spoil == CdTextSpoil::NotTrackZero;
    const std::uint8_t lastTrack = static_cast<std::uint8_t>(content.titles.size() + (raiseLastTrack ? 1 : 0));

    std::vector<std::vector<PackText>> text;
    std::vector<std::size_t> blockPacks;
    for (int b = 0; b < content.blocks; ++b) {
        text.push_back(EncodeBlockText(content, b));
        const bool withSize = !(b == 0 && spoil == CdTextSpoil::NoSizeInformation);
        blockPacks.push_back(text.back().size() + (withSize ? 3 : 0));
    }

    Bytes out;
    for (int b = 0; b < content.blocks; ++b) {
        std::array<std::uint8_t, 3 * kTextBytes> info = SizeInformation(text[b], lastTrack, blockPacks);
        if (b == 0 && spoil == CdTextSpoil::SizeInformationCounts) ++info[4];
        const std::vector<PackText> size = SizeInformationPacks(info);

        std::vector<PackText> packs = text[b];
        if (b == 0 && spoil == CdTextSpoil::SizeInformationNotLast) {
            packs.insert(packs.begin(), size.begin(), size.end());
        } else if (!(b == 0 && spoil == CdTextSpoil::NoSizeInformation)) {
            packs.insert(packs.end(), size.begin(), size.end());
        }
        if (b == 0 && spoil == CdTextSpoil::NotTrackZero) packs.front().track = 1;
        if (b == 0 && spoil == CdTextSpoil::UnknownType) packs[1].type = kNotAType;
        for (std::size_t i = 0; i < packs.size(); ++i) {
            const bool renumbered = b == 0 && i == 1 && spoil == CdTextSpoil::Sequence;
            AppendPack(out, packs[i], b, static_cast<std::uint8_t>(renumbered ? 0 : i));
        }
    }

    if (spoil == CdTextSpoil::Crc) out.back() ^= 0xFF;
    if (spoil == CdTextSpoil::Length) out.pop_back();
    return out;
}

}  // namespace fixture
