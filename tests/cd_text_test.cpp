// Whether a disc's CD-Text packs can be carried into the image, over discs encoded as
// recorders write them, each broken in one way, and the CRC every pack carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nrg/cd_text.h"
#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cd_text_builder.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using fixture::Bytes;
using fixture::CdTextContent;
using fixture::CdTextSpoil;
using fixture::Hex;

constexpr std::size_t kPack = 18;

// ----------------------------------------------------------------------------- the CRC

// The first pack of a one-track disc, its CRC worked out apart from the program.
TEST(CdTextCrc, OfATitlePack) {
    const Bytes pack = Hex("80 00 00 00 \"Album\" 00 \"Song\" 00 00");
    EXPECT_EQ(nrg::CdTextCrc(std::span<const std::uint8_t, 16>(pack.data(), 16)), 0x81A9);
}

// x^16 mod P is P's low part, 0x1021, so a lone 1 in the last byte leaves it; stored inverted.
TEST(CdTextCrc, OfASingleBit) {
    std::array<std::uint8_t, 16> bytes = {};
    bytes[15] = 0x01;
    EXPECT_EQ(nrg::CdTextCrc(bytes), 0xEFDE);
}

// ----------------------------------------------------------------------------- the encoder

// What the refusals below are measured against: a one-track disc, pack by pack.
TEST(CdTextEncoder, OneTrackDisc) {
    CdTextContent content;
    content.album = "Album";
    content.performer = "Band";
    content.titles = {"Song"};
    EXPECT_EQ(fixture::EncodeCdText(content),
              Hex("80 00 00 00 \"Album\" 00 \"Song\" 00 00                 81 A9 "    // title, tracks 0 and 1
                  "81 00 01 00 \"Band\" 00 00 00 00 00 00 00 00             DF AE "   // performer, track 0
                  "8F 00 02 00 00 01 01 00 01 01 00 00 00 00 00 00         30 E8 "    // code, tracks 1-1, counts
                  "8F 01 03 00 00 00 00 00 00 00 00 03 04 00 00 00         89 E8 "    // 3 of 0x8F, last sequence 4
                  "8F 02 04 00 00 00 00 00 09 00 00 00 00 00 00 00         67 E1"));  // English
}

// Each pack names the track of its first character and how many of that item's characters
// came before it: "Northern Lights" 00 "Aurora" 00 "Polar Night" 00 "Midnight Sun" 00.
TEST(CdTextEncoder, TrackAndPositionOfEachPack) {
    CdTextContent content;
    content.album = "Northern Lights";
    content.titles = {"Aurora", "Polar Night", "Midnight Sun"};
    const Bytes packs = fixture::EncodeCdText(content);
    EXPECT_EQ(fixture::Slice(packs, 0 * kPack, 4), Hex("80 00 00 00"));
    EXPECT_EQ(fixture::Slice(packs, 1 * kPack, 4), Hex("80 00 01 0C"));  // "hts" of the album
    EXPECT_EQ(fixture::Slice(packs, 2 * kPack, 4), Hex("80 02 02 01"));  // "olar Night" of track 2
    EXPECT_EQ(fixture::Slice(packs, 3 * kPack, 4), Hex("80 03 03 01"));  // "idnight Sun" of track 3
}

// ----------------------------------------------------------------------------- the checks

CdTextContent OneTrack() {
    CdTextContent content;
    content.album = "Album";
    content.performer = "Band";
    content.titles = {"Song"};
    return content;
}

// 4 title packs (the last title ends the fourth exactly), 5 performer packs and the size
// information: packs 1-12 in block 0, 13-24 in block 1.
CdTextContent ThreeTracks(CdTextSpoil spoil = CdTextSpoil::None, int blocks = 1) {
    CdTextContent content;
    content.album = "Northern Lights";
    content.performer = "The Examples";
    content.titles = {"Aurora", "Polar Night", "Midnight Sun"};
    content.performers = {"The Examples", "Guest Singer", "The Examples"};
    content.blocks = blocks;
    content.spoil = spoil;
    return content;
}

CdTextContent Titles(std::vector<std::string> titles) {
    CdTextContent content;
    content.album = "Album";
    content.titles = std::move(titles);
    return content;
}

CdTextContent ManyTracks() {
    CdTextContent content;
    content.album = "Collected Works";
    content.performer = "Various";
    for (int t = 1; t <= 20; ++t) {
        content.titles.push_back("Piece number " + std::to_string(t));
        content.performers.push_back(t % 2 ? "Quartet" : "Soloist");
    }
    return content;
}

// Bytes put into pack k (from 1) at an offset within it; its CRC is made right again
// unless it is to be kept as it was.
struct Edit {
    std::size_t pack;
    std::size_t offset;
    Bytes bytes;
    bool crcKept = false;
};

struct CdTextCase {
    const char* name;
    CdTextContent content;
    std::vector<Edit> edits;
    std::string outcome;                                 // "carried", or the reason it is not
    std::optional<std::uint16_t> tracks = std::nullopt;  // the first session's; default the titles
};

Bytes Edited(Bytes packs, const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) {
        const std::size_t start = (edit.pack - 1) * kPack;
        std::copy(edit.bytes.begin(), edit.bytes.end(),
                  packs.begin() + static_cast<std::ptrdiff_t>(start + edit.offset));
        if (edit.crcKept) continue;
        const std::uint16_t crc = nrg::CdTextCrc(std::span<const std::uint8_t, 16>(packs.data() + start, 16));
        packs[start + 16] = static_cast<std::uint8_t>(crc >> 8);
        packs[start + 17] = static_cast<std::uint8_t>(crc);
    }
    return packs;
}

class CdTextRefusal : public testing::TestWithParam<CdTextCase> {};

TEST_P(CdTextRefusal, FirstFailingCheck) {
    const CdTextCase& row = GetParam();
    const Bytes packs = Edited(fixture::EncodeCdText(row.content), row.edits);
    const std::uint16_t tracks = row.tracks.value_or(static_cast<std::uint16_t>(row.content.titles.size()));
    EXPECT_EQ(nrg::CdTextRefusal(packs, tracks).value_or("carried"), row.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Carried, CdTextRefusal,
    testing::Values(
        CdTextCase{"OneTrack", OneTrack(), {}, "carried"}, CdTextCase{"ThreeTracks", ThreeTracks(), {}, "carried"},
        CdTextCase{"ManyTracks", ManyTracks(), {}, "carried"},
        CdTextCase{"TwoBlocks", ThreeTracks(CdTextSpoil::None, 2), {}, "carried"},
        CdTextCase{
            "LongTitlesAcrossPacks", Titles({std::string(160, 'L'), std::string(100, 'M'), "Short"}), {}, "carried"},
        CdTextCase{"TabForTrackTwo", Titles({"Intro", "\t", "Outro"}), {}, "carried"},
        CdTextCase{"EmptyTitleBetween", Titles({"One", "", "Three"}), {}, "carried"},
        // The first session holds more tracks than the text names.
        CdTextCase{"FewerTitlesThanTracks", ThreeTracks(), {}, "carried", 5},
        // A genre pack's first two bytes are its code, zeros here, and end no item.
        CdTextCase{"GenreCodeOfZeros",
                   OneTrack(),
                   {{2, 0, {0x87}}, {2, 4, Hex("00 00 \"Jazz\"")}, {3, 9, {0x00}}, {3, 15, {0x01}}},
                   "carried"},
        // In double-byte packs a character is two bytes, and only two zeros end an item.
        CdTextCase{"DoubleByteUnits",
                   OneTrack(),
                   {{1, 3, {0x80}},
                    {1, 4, Hex("\"A\" 00 \"B\" 00 \"C\" 00 \"D\" 00 00 00 00 00")},
                    {2, 3, {0x80}},
                    {3, 4, {0x80}}},
                   "carried"}));

INSTANTIATE_TEST_SUITE_P(
    Spoiled, CdTextRefusal,
    testing::Values(
        CdTextCase{"Length", ThreeTracks(CdTextSpoil::Length), {}, "length is not a multiple of 18"},
        CdTextCase{"Crc", ThreeTracks(CdTextSpoil::Crc), {}, "pack 12 has a bad CRC"},
        CdTextCase{"CrcOfSecondBlock", ThreeTracks(CdTextSpoil::Crc, 2), {}, "pack 24 has a bad CRC"},
        CdTextCase{"UnknownType", ThreeTracks(CdTextSpoil::UnknownType), {}, "pack 2 has an unknown type"},
        CdTextCase{"Sequence", ThreeTracks(CdTextSpoil::Sequence), {}, "pack 2 breaks the sequence"},
        CdTextCase{
            "NoSizeInformation", ThreeTracks(CdTextSpoil::NoSizeInformation, 2), {}, "block 0 has no size information"},
        CdTextCase{"SizeInformationNotLast",
                   ThreeTracks(CdTextSpoil::SizeInformationNotLast),
                   {},
                   "block 0's size information is not its last three packs"},
        CdTextCase{"SizeInformationCounts",
                   ThreeTracks(CdTextSpoil::SizeInformationCounts),
                   {},
                   "block 0's size information does not match its packs"},
        CdTextCase{"NotTrackZero", ThreeTracks(CdTextSpoil::NotTrackZero), {}, "block 0 does not start at track 0"},
        CdTextCase{"Unterminated", ThreeTracks(CdTextSpoil::Unterminated), {}, "pack 4 leaves an item unterminated"},
        CdTextCase{"BeyondTracks",
                   ThreeTracks(CdTextSpoil::BeyondTracks),
                   {},
                   "text of track 4, beyond the first session's track count",
                   3},
        CdTextCase{"LongItem", ThreeTracks(CdTextSpoil::LongItem), {}, "an item longer than 160 bytes"},
        CdTextCase{"TabFirstTrack",
                   ThreeTracks(CdTextSpoil::TabFirstTrack, 2),
                   {},
                   "a tab for track 1, which has no previous track"}));

INSTANTIATE_TEST_SUITE_P(
    Broken, CdTextRefusal,
    testing::Values(
        // Blocks run 0, 1, 2, ... and each numbers its packs from 0.
        CdTextCase{"FirstPackInBlockOne", ThreeTracks(), {{1, 3, {0x10}}}, "pack 1 breaks the sequence"},
        CdTextCase{"BlockSkipped", ThreeTracks(CdTextSpoil::None, 2), {{13, 3, {0x20}}}, "pack 13 breaks the sequence"},
        CdTextCase{"SequenceRunsOnIntoBlockOne",
                   ThreeTracks(CdTextSpoil::None, 2),
                   {{13, 2, {12}}},
                   "pack 13 breaks the sequence"},
        CdTextCase{"SizeInformationTrackBytes",
                   ThreeTracks(),
                   {{12, 1, {3}}},
                   "block 0's size information is not its last three packs"},
        // The size information against the block it closes.
        CdTextCase{"LastTrackBelowATitle",
                   ThreeTracks(),
                   {{10, 6, {2}}},
                   "block 0's size information does not match its packs"},
        CdTextCase{
            "FirstTrackZero", ThreeTracks(), {{10, 5, {0}}}, "block 0's size information does not match its packs"},
        CdTextCase{
            "LastTrackAbove99", ThreeTracks(), {{10, 6, {100}}}, "block 0's size information does not match its packs"},
        CdTextCase{"LastSequenceOfTheOtherBlock",
                   ThreeTracks(CdTextSpoil::None, 2),
                   {{11, 13, {12}}},
                   "block 0's size information does not match its packs"},
        CdTextCase{"LastSequenceOfAMissingBlock",
                   ThreeTracks(),
                   {{11, 13, {5}}},
                   "block 0's size information does not match its packs"},
        CdTextCase{"DoubleByteWithoutItsCode",
                   ThreeTracks(),
                   {{1, 3, {0x80}}},
                   "block 0's size information does not match its packs"},
        // The checks go pack by pack, then the blocks, then the size information, then the items.
        CdTextCase{"CrcBeforeType", ThreeTracks(), {{2, 0, {0x90}, true}}, "pack 2 has a bad CRC"},
        CdTextCase{"PacksInOrder", ThreeTracks(CdTextSpoil::Crc), {{2, 0, {0x90}}}, "pack 2 has an unknown type"},
        CdTextCase{
            "PacksBeforeBlocks", ThreeTracks(CdTextSpoil::UnknownType), {{1, 2, {5}}}, "pack 2 has an unknown type"},
        CdTextCase{"SizeInformationBeforeItems",
                   ThreeTracks(),
                   {{10, 6, {2}}},
                   "block 0's size information does not match its packs",
                   2},
        // A session of fewer tracks than the text names; in the second row every title lies in
        // pack 1, whose track byte names only the album's track.
        CdTextCase{
            "MoreTitlesThanTracks", ThreeTracks(), {}, "text of track 3, beyond the first session's track count", 2},
        CdTextCase{"ItemsOfOnePack",
                   Titles({"A", "B", "C"}),
                   {},
                   "text of track 3, beyond the first session's track count",
                   2}));

TEST(CdTextRefusal, NoPacksAreNothingToRefuse) {
    EXPECT_EQ(nrg::CdTextRefusal({}, 1), std::nullopt);
}

}  // namespace
