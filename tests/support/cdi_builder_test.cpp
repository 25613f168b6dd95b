// Pins the layout the CDI builder writes and the NRG reader's checks. The converter's
// tests trust both, so a wrong offset here would make them pass or fail for nothing.
#include "cdi_builder.h"
#include "nrg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::BuildCdi;
using fixture::BuiltImage;
using fixture::Image;
using fixture::ImageLayout;
using fixture::kVersion2;
using fixture::kVersion3;
using fixture::kVersion35;
using fixture::SessionLayout;
using fixture::TrackLayout;
using Bytes = std::vector<std::uint8_t>;

// A track descriptor opens with this mark twice in a row, at offsets 0 and 10, and so does the
// v3.5 disc block. The copy here is written out by hand, so a wrong byte in the builder's own mark
// cannot go unnoticed.
constexpr std::array<std::uint8_t, 10> kMark = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// Reading through at() turns an offset past the end into std::out_of_range, so a layout that comes
// out too short fails the test instead of reading outside the buffer.
std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// Each byte is widened to 32 unsigned bits before its shift. A plain byte would be promoted to
// int, and a top byte of 0x80, as in the version words, would not fit in int once shifted by 24.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b.at(at)} | (std::uint32_t{b.at(at + 1)} << 8) | (std::uint32_t{b.at(at + 2)} << 16) |
           (std::uint32_t{b.at(at + 3)} << 24);
}

// The size test has to come first because std::equal walks raw iterators without a bounds check.
// With fewer than 10 bytes left the answer is false, not an exception.
bool MarkAt(const Bytes& b, std::size_t at) {
    return b.size() >= at + kMark.size() &&
           std::equal(kMark.begin(), kMark.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// A small track, so images stay a few kilobytes.
TrackLayout SmallTrack(std::uint8_t nameLength = 0) {
    // One pregap sector and two track sectors of 2048 bytes each take 6144 bytes, so an image of a
    // single small track has its header at 6144. The mode keeps its default of 0, audio.
    TrackLayout t;
    t.sectorSizeCode = 0;
    t.pregapLength = 1;
    t.trackLength = 2;
    t.nameLength = nameLength;
    return t;
}

// The fields of one descriptor, read the way the format lays them out: fixed places in
// v2/v3; in v3.5 the optional capacity block, the index table and the CD-Text blocks move
// everything after them.
struct Descriptor {
    // In v3.5 the pregap and track lengths are copies of the first two entries of the index table
    // and stay 0 when the table is too short to hold them.
    std::uint32_t pregapLength = 0;
    std::uint32_t trackLength = 0;
    std::uint32_t mode = 0;
    std::uint32_t startLba = 0;
    std::uint32_t totalLength = 0;
    std::uint32_t sectorSizeCode = 0;
    std::vector<std::uint32_t> indexes;  // v3.5
    std::uint32_t cdTextBlocks = 0;      // v3.5
    // Offset of the first byte after the descriptor: the next descriptor's first mark, or the
    // session trailer after a session's last track. Tests compare it with the builder's recorded
    // offsets to prove that the walk consumed exactly the right number of bytes.
    std::size_t end = 0;
};

// The marks are not checked here, so `at` has to be a true descriptor start, taken from
// descriptorOffsets or from a previous descriptor's end. A version other than v2 and v3.5 is read
// as v3.
Descriptor ReadDescriptor(const Bytes& b, std::size_t at, std::uint32_t version) {
    Descriptor d;
    // The name's length byte follows the two 10-byte marks and 4 more bytes. The name itself comes
    // next and pushes the remaining fields back by n.
    const std::size_t n = b.at(at + 24);
    // Both older layouts share their field offsets and differ only in the descriptor's length:
    // with a 5-byte name it ends at 146 in v2 and at 155 in v3.
    if (version != kVersion35) {
        d.pregapLength = Le32(b, at + n + 50);
        d.trackLength = Le32(b, at + n + 54);
        d.mode = Le32(b, at + n + 64);
        d.startLba = Le32(b, at + n + 80);
        d.totalLength = Le32(b, at + n + 84);
        d.sectorSizeCode = Le32(b, at + n + 104);
        d.end = at + n + (version == kVersion2 ? 141 : 150);
        return d;
    }
    // From here p is a cursor, since the parts that follow vary in length. Each step must skip
    // exactly what the builder wrote, or the later fields are read from the wrong place.
    std::size_t p = at + n + 44;
    // The word is present either way. The value 0x80000000 announces 8 more bytes, so the cursor
    // moves by 12; with another value it moves by the 4 bytes of the word alone.
    const bool capacity = Le32(b, p) == 0x80000000;
    p += capacity ? 12 : 4;
    const std::uint16_t indexCount = Le16(b, p);
    p += 2;
    // The cursor moves on together with the counter, so after the loop p stands on the CD-Text
    // block count, also when there are no indexes at all.
    for (std::uint16_t i = 0; i < indexCount; ++i, p += 4) d.indexes.push_back(Le32(b, p));
    if (indexCount > 0) d.pregapLength = d.indexes[0];
    if (indexCount > 1) d.trackLength = d.indexes[1];
    d.cdTextBlocks = Le32(b, p);
    p += 4;
    // A CD-Text block is 18 fields, each a length byte followed by that many bytes. A block of
    // empty fields therefore still takes 18 bytes, and its size is known only by walking it.
    for (std::uint32_t block = 0; block < d.cdTextBlocks; ++block) {
        for (int field = 0; field < 18; ++field) p += 1 + std::size_t{b.at(p)};
    }
    // The rest has fixed places relative to x. Without optional blocks, with two indexes and no
    // CD-Text, x is at + n + 62, so the mode at x + 2 falls on n + 64, just as in v3.
    const std::size_t x = p;
    d.mode = Le32(b, x + 2);
    d.startLba = Le32(b, x + 18);
    d.totalLength = Le32(b, x + 22);
    d.sectorSizeCode = Le32(b, x + 42);
    const std::size_t tail = x + 79;
    // Four FF bytes after the tail's first byte announce 78 more. Without optional blocks the tail
    // starts at n + 141 and the descriptor ends at n + 150, the v3 length; the capacity block's 8
    // bytes and these 78 make it n + 236.
    const bool tailBlock =
        b.at(tail + 1) == 0xFF && b.at(tail + 2) == 0xFF && b.at(tail + 3) == 0xFF && b.at(tail + 4) == 0xFF;
    d.end = tail + 9 + (tailBlock ? 78 : 0);
    return d;
}

// v3.5 ends the header with a 6-byte empty session block and a disc block of 117 bytes
// without CD-Text: two start marks 20, 4, the name 1 + 11, 19, the capacity block 12,
// the disc length 4, the volume id 1 + 7, 9, the catalogue number 13 and its valid word
// 4, the CD-Text length 4, 8.
constexpr std::size_t kVersion35End = 6 + 117;

// Sizes are measured from outside, as differences between offsets and file sizes, and compared
// with sums written out by hand. ReadDescriptor is not used, so a mistake in it cannot hide one in
// the builder.
TEST(CdiBuilderLayout, HeaderAndDescriptorSizes) {
    struct Case {
        std::uint32_t version;
        std::uint8_t nameLength;
        std::size_t descriptorBytes;
        // count, session header, descriptor, session trailer (v3.5: and what ends the header)
        std::size_t oneTrackHeaderBytes;
    };
    // A v3.5 descriptor as real images write it: the v3 one with the capacity block (8)
    // and the tail block (78).
    const Case cases[] = {
        {kVersion2, 0, 141, 2 + 6 + 141 + 8},
        {kVersion3, 0, 150, 2 + 6 + 150 + 9},
        {kVersion2, 255, 396, 2 + 6 + 396 + 8},
        {kVersion3, 255, 405, 2 + 6 + 405 + 9},
        {kVersion2, 4, 145, 2 + 6 + 145 + 8},
        {kVersion35, 0, 236, 2 + 6 + 236 + 9 + kVersion35End},
        {kVersion35, 255, 491, 2 + 6 + 491 + 9 + kVersion35End},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " name " + std::to_string(c.nameLength));
        const BuiltImage one = BuildCdi(Image(c.version, {{{SmallTrack(c.nameLength)}}}));
        // Three stored sectors of 2048 bytes come first, and the header follows at once.
        EXPECT_EQ(one.headerOffset, 3u * 2048);
        // The 8 bytes taken off are the file's trailer, the version word and the header word,
        // which are not part of the header.
        EXPECT_EQ(one.bytes.size() - 8 - one.headerOffset, c.oneTrackHeaderBytes);
        ASSERT_EQ(one.descriptorOffsets.size(), 1u);
        // The 8 bytes before the first descriptor are the session count (2) and the session header
        // (6).
        EXPECT_EQ(one.descriptorOffsets[0], one.headerOffset + 8u);

        // A second track in the same session must add one descriptor and nothing else: the
        // session's header and trailer are written per session, not per track. The distance
        // between the two descriptors also gives the descriptor's length directly.
        const BuiltImage two = BuildCdi(Image(c.version, {{{SmallTrack(c.nameLength), SmallTrack(c.nameLength)}}}));
        ASSERT_EQ(two.descriptorOffsets.size(), 2u);
        EXPECT_EQ(two.descriptorOffsets[1] - two.descriptorOffsets[0], c.descriptorBytes);
        EXPECT_EQ(two.bytes.size() - 8 - two.headerOffset, c.oneTrackHeaderBytes + c.descriptorBytes);
        EXPECT_TRUE(MarkAt(two.bytes, two.descriptorOffsets[1]));
    }
}

TEST(CdiBuilderLayout, EmptySessionBlock) {
    struct Case {
        std::uint32_t version;
        std::size_t emptySessionBytes;
    };
    // An empty session is just its header and trailer: 6 + 8 = 14 bytes in v2 and 6 + 9 = 15 in v3
    // and v3.5.
    for (const Case c : {Case{kVersion2, 14}, Case{kVersion3, 15}, Case{kVersion35, 15}}) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        // Empty sessions stand both before and after the one with a track, so their size shows
        // once in where the track's session begins and once in what follows it.
        const BuiltImage image = BuildCdi(Image(c.version, {{}, {{SmallTrack()}}, {}}));
        const Bytes& b = image.bytes;
        EXPECT_EQ(Le16(b, image.headerOffset), 3);
        EXPECT_EQ(Le16(b, image.headerOffset + 2), 0);  // the empty session's track count
        const std::size_t second = image.headerOffset + 2 + c.emptySessionBytes;
        EXPECT_EQ(Le16(b, second), 1);
        ASSERT_EQ(image.descriptorOffsets.size(), 1u);
        EXPECT_EQ(image.descriptorOffsets[0], second + 6);
        const Descriptor d = ReadDescriptor(b, image.descriptorOffsets[0], c.version);
        const std::size_t trailer = c.version == kVersion2 ? 8 : 9;
        EXPECT_EQ(Le16(b, d.end + trailer), 0);  // the third, empty, session
        // In v2 and v3 the third session is the last thing before the trailer. A v3.5 header goes
        // on with its closing blocks, so this sum does not hold there.
        if (c.version != kVersion35) {
            EXPECT_EQ(b.size() - 8, d.end + trailer + c.emptySessionBytes);
        }
    }
}

TEST(CdiBuilderLayout, TrailerWords) {
    // One track of 2 sectors of 2048 bytes: the header begins at 4096.
    TrackLayout track = SmallTrack();
    // Without the pregap only the two track sectors are stored, and 2 * 2048 = 4096 is 0x1000,
    // which appears as 00 10 00 00 in the expected bytes below.
    track.pregapLength = 0;
    const auto tail = [](const Bytes& b) { return Bytes(b.end() - 8, b.end()); };

    const BuiltImage v2 = BuildCdi(Image(kVersion2, {{{track}}}));
    EXPECT_EQ(tail(v2.bytes), (Bytes{0x04, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00}));
    const BuiltImage v3 = BuildCdi(Image(kVersion3, {{{track}}}));
    EXPECT_EQ(tail(v3.bytes), (Bytes{0x05, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00}));

    // v3.5 counts the header back from the end of the file.
    const BuiltImage v35 = BuildCdi(Image(kVersion35, {{{track}}}));
    EXPECT_EQ(v35.headerOffset, 4096u);
    EXPECT_EQ(Le32(v35.bytes, v35.bytes.size() - 8), kVersion35);
    // The distance is counted from the very end of the file, so it includes the 8-byte trailer
    // itself.
    EXPECT_EQ(Le32(v35.bytes, v35.bytes.size() - 4), v35.bytes.size() - 4096);
    EXPECT_EQ(Le16(v35.bytes, 4096), 1);

    // The overrides change the stored words, never where the header really is.
    ImageLayout broken = Image(kVersion3, {{{track}}});
    // Zero is a real override here: the field is an optional, and only an unset one makes the
    // builder work out the word.
    broken.headerOffset = 0;
    broken.sessionCount = 0;
    const BuiltImage b = BuildCdi(broken);
    EXPECT_EQ(b.headerOffset, 4096u);
    EXPECT_EQ(Le32(b.bytes, b.bytes.size() - 4), 0u);
    EXPECT_EQ(Le16(b.bytes, 4096), 0);
    // The stored session count of 0 changes the count word only. The session is still written in
    // full, so the size matches the unbroken image.
    EXPECT_EQ(b.bytes.size(), v3.bytes.size());

    // A version word that is none of the known ones is stored as given, while the header word is
    // the absolute position, as in v3.
    ImageLayout odd = Image(0x80000007, {{{track}}});
    const BuiltImage o = BuildCdi(odd);
    EXPECT_EQ(tail(o.bytes), (Bytes{0x07, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00}));
}

// Offsets are spelled out here instead of going through ReadDescriptor, which pins the numbers
// that the helper itself relies on.
TEST(CdiBuilderLayout, FieldsAtFixedOffsets) {
    TrackLayout t;
    t.mode = 1;
    t.sectorSizeCode = 1;
    t.pregapLength = 3;
    t.trackLength = 7;
    // Four different bytes make a swapped byte order or a read shifted by one byte visible; a
    // small number such as 3 could not show which of its zero bytes was read.
    t.totalLength = 0x01020304;
    // Left unset, the stored count would follow totalLength, and 0x01020304 is 16,909,060 sectors,
    // about 39 GB at 2336 bytes each.
    t.storedSectors = 10;  // a claim far beyond what is stored
    t.startLba = 0x0A0B0C0D;
    t.nameLength = 5;
    // v3.5 without the capacity and tail blocks lies exactly on the v3 offsets.
    t.capacityBlock = false;
    t.tailBlock = false;
    for (const std::uint32_t version : {kVersion2, kVersion3, kVersion35}) {
        SCOPED_TRACE("version " + std::to_string(version));
        // The small second track is there for its offset: the distance to it is the first
        // descriptor's length.
        const BuiltImage image = BuildCdi(Image(version, {{{t, SmallTrack()}}}));
        const Bytes& b = image.bytes;
        const std::size_t at = image.descriptorOffsets.at(0);
        const std::size_t n = 5;
        EXPECT_TRUE(MarkAt(b, at));
        EXPECT_TRUE(MarkAt(b, at + 10));
        EXPECT_EQ(b.at(at + 24), n);
        EXPECT_EQ(Le32(b, at + n + 50), 3u);
        EXPECT_EQ(Le32(b, at + n + 54), 7u);
        EXPECT_EQ(Le32(b, at + n + 64), 1u);
        EXPECT_EQ(Le32(b, at + n + 80), 0x0A0B0C0Du);
        EXPECT_EQ(Le32(b, at + n + 84), 0x01020304u);
        EXPECT_EQ(Le32(b, at + n + 104), 1u);
        EXPECT_EQ(image.descriptorOffsets.at(1) - at, n + (version == kVersion2 ? 141 : 150));
        if (version == kVersion35) {
            // Without the capacity block this word is filler, but it must never happen to be
            // 0x80000000, or a reader would skip 8 bytes that are not there.
            EXPECT_NE(Le32(b, at + n + 44), 0x80000000u);
            EXPECT_EQ(Le16(b, at + n + 48), 2);
            EXPECT_EQ(Le32(b, at + n + 58), 0u);  // no CD-Text blocks
            // These are bytes 1 to 4 of the tail, which starts at n + 141. If all four were FF, a
            // reader would skip 78 bytes into the next descriptor.
            EXPECT_FALSE(b.at(at + n + 142) == 0xFF && b.at(at + n + 143) == 0xFF && b.at(at + n + 144) == 0xFF &&
                         b.at(at + n + 145) == 0xFF);
        }
    }
}

// A v3.5 descriptor by default, at the places real images put its fields: the capacity
// block moves everything after it by 8 bytes, and the FF-marked tail announces 78 more.
TEST(CdiBuilderLayout, Version35DescriptorAsRealImagesWriteIt) {
    TrackLayout t = fixture::Track(1, 1, 3, 7, 5);
    t.startLba = 0x0A0B0C0D;
    TrackLayout audio = SmallTrack();
    audio.mode = 0;
    audio.control = 0x0B;
    audio.isrc = "USABC2400001";
    audio.isrcValid = 1;
    const BuiltImage image = BuildCdi(Image(kVersion35, {{{t, audio}}}));
    const Bytes& b = image.bytes;
    // The name's 5 bytes are added once here, so the offsets below are the v3.5 ones for a
    // descriptor without a name.
    const std::size_t at = image.descriptorOffsets.at(0) + 5;  // past the name
    EXPECT_EQ(Le32(b, at + 44), 0x80000000u);
    // 80 minutes * 60 seconds * 75 sectors = 360,000.
    EXPECT_EQ(Le32(b, at + 48), 360000u);  // an 80-minute disc
    EXPECT_EQ(Le16(b, at + 52), 0);
    EXPECT_EQ(Le16(b, at + 54), 0x98);
    EXPECT_EQ(Le16(b, at + 56), 2);
    EXPECT_EQ(Le32(b, at + 58), 3u);
    EXPECT_EQ(Le32(b, at + 62), 7u);
    EXPECT_EQ(Le32(b, at + 66), 0u);  // no CD-Text blocks
    EXPECT_EQ(Le32(b, at + 72), 1u);
    EXPECT_EQ(Le32(b, at + 88), 0x0A0B0C0Du);
    // The total length is not set on the track, so it is the pregap of 3 plus the track of 7.
    EXPECT_EQ(Le32(b, at + 92), 10u);
    EXPECT_EQ(Le32(b, at + 112), 1u);
    // The control flags of a data track, and no ISRC, by default.
    EXPECT_EQ(Le32(b, at + 116), 4u);
    EXPECT_EQ(Bytes(b.begin() + at + 129, b.begin() + at + 141), Bytes(12, 0));
    EXPECT_EQ(Le32(b, at + 141), 0u);
    EXPECT_EQ(Le32(b, at + 150), 0xFFFFFFFFu);  // bytes 1 to 4 of the tail
    // Since `at` already stands 5 bytes into the descriptor, 236 more bytes reach its end: the
    // whole descriptor is 241 bytes long.
    EXPECT_EQ(image.descriptorOffsets.at(1), at + 236);
    EXPECT_TRUE(MarkAt(b, at + 236));
    // The same places of the audio track that has flags and an ISRC of its own.
    const std::size_t next = at + 236;
    // The second track has no name, so its start needs no correction and the same offsets apply
    // directly.
    EXPECT_EQ(Le32(b, next + 116), 0x0Bu);
    EXPECT_EQ(Bytes(b.begin() + next + 129, b.begin() + next + 141), Bytes(audio.isrc.begin(), audio.isrc.end()));
    EXPECT_EQ(Le32(b, next + 141), 1u);
}

// After the last session a v3.5 header holds an empty session block and the disc block,
// and then the trailer.
TEST(CdiBuilderLayout, Version35EndsWithTheDiscBlock) {
    // Builds the text form the disc block uses, one length byte and then the characters without a
    // terminator: "QUILLON" becomes 8 bytes, the first of them 7.
    const auto counted = [](const std::string& text) {
        Bytes bytes = {static_cast<std::uint8_t>(text.size())};
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    // 150 + 300 sectors, then 11,250 between the sessions and 3 more: the disc's 11,703.
    for (const bool emptyLastSession : {false, true}) {
        SCOPED_TRACE(emptyLastSession ? "an open session last, an MCN and CD-Text" : "a track last");
        std::vector<SessionLayout> sessions = {{{TrackLayout{}}}, {{SmallTrack()}}};
        if (emptyLastSession) sessions.push_back({});
        ImageLayout layout = Image(kVersion35, sessions);
        const Bytes packs(36, 0x8F);
        if (emptyLastSession) {
            layout.mcn = "0724383528629";
            layout.mcnValid = 1;
            layout.cdText = packs;
        }
        const BuiltImage image = BuildCdi(layout);
        const Bytes& b = image.bytes;
        // From the second track's descriptor, skip its 236 bytes and the session's 9-byte trailer,
        // then 15 more when an empty session follows it. That lands on the closing empty block.
        std::size_t at = image.descriptorOffsets.at(1) + 236 + 9 + (emptyLastSession ? 15 : 0);
        EXPECT_EQ(Le16(b, at), 0);
        // The closing block is a 6-byte session header alone. Unlike a real empty session it has
        // no 9-byte trailer, so the disc block's marks come right after it.
        at += 6;
        EXPECT_TRUE(MarkAt(b, at));
        EXPECT_TRUE(MarkAt(b, at + 10));
        EXPECT_EQ(Bytes(b.begin() + at + 24, b.begin() + at + 36), counted("quillon.cdi"));
        // The 36 bytes are two marks (20), 4 bytes and the counted file name (12); 19 more lead to
        // the capacity block.
        at += 36 + 19;
        EXPECT_EQ(Le32(b, at), 0x80000000u);
        EXPECT_EQ(Le32(b, at + 4), 360000u);
        EXPECT_EQ(Le16(b, at + 8), 0);
        EXPECT_EQ(Le16(b, at + 10), 0x98);
        // The length is the same in both rounds: an empty session at the end adds no gap, because
        // the gap is only counted in front of a track.
        EXPECT_EQ(Le32(b, at + 12), 11703u);
        EXPECT_EQ(Bytes(b.begin() + at + 16, b.begin() + at + 24), counted("QUILLON"));
        at += 24 + 9;
        const std::string mcn = emptyLastSession ? layout.mcn : std::string(13, '\0');
        EXPECT_EQ(Bytes(b.begin() + at, b.begin() + at + 13), Bytes(mcn.begin(), mcn.end()));
        EXPECT_EQ(Le32(b, at + 13), emptyLastSession ? 1u : 0u);
        // The packs stand between their length word and the last 8 bytes of the block. With none,
        // the length is 0 and those 8 bytes follow it directly, which is the 117-byte form of the
        // block.
        const std::size_t cdTextLength = emptyLastSession ? packs.size() : 0;
        EXPECT_EQ(Le32(b, at + 17), cdTextLength);
        EXPECT_EQ(Bytes(b.begin() + at + 21, b.begin() + at + 21 + cdTextLength),
                  Bytes(packs.begin(), packs.begin() + cdTextLength));
        // The walk must end exactly at the file's trailer, so a byte too many or too few in the
        // blocks above fails here.
        EXPECT_EQ(at + 21 + cdTextLength + 8, b.size() - 8);
    }
}

TEST(CdiBuilderLayout, Version35OptionalBlocks) {
    struct Case {
        const char* name;
        bool capacity;
        std::vector<std::uint32_t> extraIndexes;
        std::optional<std::uint16_t> indexCount;
        std::uint32_t cdTextBlocks;
        bool tail;
        // How many index lengths the reader must find: 2 plus the extras, unless indexCount
        // overrides it. In the padded case the five are pregap, track, 77 and two noise words.
        std::size_t expectedIndexes;
    };
    const Case cases[] = {
        {"capacity block", true, {}, std::nullopt, 0, false, 2},
        {"third index", false, {77}, std::nullopt, 0, false, 3},
        {"CD-Text", false, {}, std::nullopt, 2, false, 2},
        {"tail block", false, {}, std::nullopt, 0, true, 2},
        {"all at once", true, {77, 88}, std::nullopt, 3, true, 4},
        {"count cut to 1", false, {}, std::uint16_t{1}, 0, false, 1},
        {"count padded to 5", true, {77}, std::uint16_t{5}, 1, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackLayout t;
        t.mode = 2;
        t.sectorSizeCode = 0;
        t.pregapLength = 2;
        t.trackLength = 5;
        t.startLba = 0x11223344;
        t.nameLength = 3;
        t.capacityBlock = c.capacity;
        t.extraIndexes = c.extraIndexes;
        t.indexCount = c.indexCount;
        t.cdTextBlocks = c.cdTextBlocks;
        t.tailBlock = c.tail;
        // The plain second track shows what the first one does to its surroundings: where the next
        // descriptor starts and which running address it gets.
        TrackLayout plain = SmallTrack();
        plain.mode = 1;
        const BuiltImage image = BuildCdi(Image(kVersion35, {{{t, plain}}}));
        const Bytes& b = image.bytes;

        const Descriptor d = ReadDescriptor(b, image.descriptorOffsets.at(0), kVersion35);
        // This has to be an ASSERT, since the lines below index into the vector and would read
        // past its end if the count were wrong.
        ASSERT_EQ(d.indexes.size(), c.expectedIndexes);
        EXPECT_EQ(d.indexes[0], 2u);
        if (c.expectedIndexes >= 2) {
            EXPECT_EQ(d.indexes[1], 5u);
        }
        // The second condition stops at the stored count, so an override that cuts the table short
        // does not make the loop look for lengths that were not written.
        for (std::size_t i = 0; i < c.extraIndexes.size() && i + 2 < d.indexes.size(); ++i) {
            EXPECT_EQ(d.indexes[i + 2], c.extraIndexes[i]);
        }
        EXPECT_EQ(d.cdTextBlocks, c.cdTextBlocks);
        EXPECT_EQ(d.mode, 2u);
        EXPECT_EQ(d.startLba, 0x11223344u);
        // The extra index lengths are parts of the track proper: in the total length and
        // in the next track's running address.
        std::uint32_t extras = 0;
        for (const std::uint32_t extra : c.extraIndexes) extras += extra;
        // Only the described lengths count, not the stored table. With 77 and 88 the total is 7 +
        // 165 = 172; cutting the count to 1 leaves it at 7, and the noise words of the padded case
        // add nothing.
        EXPECT_EQ(d.totalLength, 7u + extras);
        EXPECT_EQ(d.sectorSizeCode, 0u);
        // Two independent results meet here: the helper's walk through the optional blocks and the
        // offset the builder recorded.
        EXPECT_EQ(d.end, image.descriptorOffsets.at(1));
        EXPECT_TRUE(MarkAt(b, d.end));

        // The plain track after it, the 9-byte session trailer, then the extra empty session.
        const Descriptor next = ReadDescriptor(b, d.end, kVersion35);
        EXPECT_EQ(next.mode, 1u);
        // A pinned start address also moves the running one, so the next track begins at the
        // pinned value plus this track's total length.
        EXPECT_EQ(next.startLba, 0x11223344u + 7 + extras);
        EXPECT_EQ(Le16(b, next.end + 9), 0);
        EXPECT_EQ(next.end + 9 + kVersion35End, b.size() - 8);
    }
}

// The running address leaves the lead-out and lead-in of 11,250 sectors between the end
// of a session and the first track of the next, once across empty sessions, and none
// before the first track.
TEST(CdiBuilderLayout, RunningStartAddress) {
    TrackLayout first;  // 150 + 300
    TrackLayout pinned = SmallTrack();
    pinned.startLba = 1000;
    TrackLayout later = SmallTrack();
    struct Case {
        const char* name;
        std::vector<SessionLayout> sessions;
        // Unset keeps the builder's default gap. An explicit 0 is a different request, to run the
        // addresses on without a gap.
        std::optional<std::uint32_t> sessionGap;
        std::vector<std::uint32_t> lbas;
    };
    // The first track is 450 sectors long, so the next session starts at 450 + 11,250 = 11,700.
    // The pinned track ends at 1003, and the session after the empty one starts at 1003 + 11,250 =
    // 12,253: the empty session adds no second gap.
    const Case cases[] = {
        {"two sessions", {{{first}}, {{later, later}}}, std::nullopt, {0, 11700, 11703}},
        {"after a pinned track and an empty session",
         {{{first, pinned}}, {}, {{later, later}}},
         std::nullopt,
         {0, 1000, 12253, 12256}},
        {"empty first session", {{}, {{later}}, {{later}}}, std::nullopt, {0, 11253}},
        {"asked for without a gap", {{{first, pinned}}, {}, {{later, later}}}, 0, {0, 1000, 1003, 1006}},
        {"asked for with another gap", {{{first}}, {{later}}}, 10500, {0, 10950}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageLayout layout = Image(kVersion3, c.sessions);
        if (c.sessionGap) layout.sessionGap = *c.sessionGap;
        const BuiltImage image = BuildCdi(layout);
        std::vector<std::uint32_t> lbas;
        for (const std::uint64_t at : image.descriptorOffsets) {
            lbas.push_back(ReadDescriptor(image.bytes, at, kVersion3).startLba);
        }
        EXPECT_EQ(lbas, c.lbas);
    }
}

TEST(CdiBuilderLayout, BrokenMarkDiffersInOneByte) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second mark" : "first mark");
        TrackLayout t = SmallTrack();
        (second ? t.breakSecondMark : t.breakFirstMark) = true;
        const BuiltImage image = BuildCdi(Image(kVersion2, {{{t}}}));
        const std::size_t broken = image.descriptorOffsets.at(0) + (second ? 10 : 0);
        const std::size_t intact = image.descriptorOffsets.at(0) + (second ? 0 : 10);
        // The untouched mark is checked as well, so that each flag breaks its own mark and not
        // both.
        EXPECT_TRUE(MarkAt(image.bytes, intact));
        int differing = 0;
        // Each comparison yields 0 or 1, so the sum is the number of changed bytes.
        for (std::size_t i = 0; i < kMark.size(); ++i) differing += image.bytes.at(broken + i) != kMark[i];
        EXPECT_EQ(differing, 1);
    }
}

TEST(CdiBuilderLayout, NoiseSeedChangesOnlySkippedBytes) {
    TrackLayout t = SmallTrack(9);
    t.capacityBlock = true;
    t.cdTextBlocks = 2;
    t.tailBlock = true;
    ImageLayout a = Image(kVersion35, {{{t, SmallTrack()}}});
    // The copy is taken before the seed is changed, so the seed is the only difference between the
    // two descriptions.
    ImageLayout b = a;
    b.noiseSeed = 0xC0FFEE;
    const BuiltImage ia = BuildCdi(a);
    const BuiltImage ib = BuildCdi(b);
    // The sector data comes from the pattern alone, so everything before the header must be the
    // same under both seeds.
    EXPECT_TRUE(std::equal(ia.bytes.begin(), ia.bytes.begin() + ia.headerOffset, ib.bytes.begin()));
    // The headers must differ somewhere. Without this, a builder that ignored the seed would pass
    // the comparisons below.
    EXPECT_NE(Bytes(ia.bytes.begin() + ia.headerOffset, ia.bytes.end()),
              Bytes(ib.bytes.begin() + ib.headerOffset, ib.bytes.end()));
    // Reading both headers back shows that the differences lie outside the fields that carry
    // meaning, also where the optional blocks must be walked to reach them.
    for (std::size_t i = 0; i < 2; ++i) {
        const Descriptor da = ReadDescriptor(ia.bytes, ia.descriptorOffsets.at(i), kVersion35);
        const Descriptor db = ReadDescriptor(ib.bytes, ib.descriptorOffsets.at(i), kVersion35);
        EXPECT_EQ(da.indexes, db.indexes);
        EXPECT_EQ(da.mode, db.mode);
        EXPECT_EQ(da.startLba, db.startLba);
        EXPECT_EQ(da.totalLength, db.totalLength);
        EXPECT_EQ(da.sectorSizeCode, db.sectorSizeCode);
    }
}

TEST(CdiBuilderData, StoredSectorsTrackAfterTrack) {
    struct Case {
        std::uint32_t sectorSizeCode;
        std::uint32_t pregap;
        std::uint32_t length;
        std::optional<std::uint32_t> total;
        std::optional<std::uint32_t> stored;
        std::uint32_t expectedSectors;
        std::uint32_t expectedSectorBytes;
    };
    const std::vector<Case> cases = {
        {0, 1, 2, std::nullopt, std::nullopt, 3, 2048},
        {1, 2, 2, std::nullopt, std::nullopt, 4, 2336},
        {2, 1, 1, 9, std::nullopt, 9, 2352},             // surplus sectors: all totalLength stored
        {2, 2, 3, 4, std::nullopt, 4, 2352},             // truncated: totalLength sectors
        {7, 1, 1, std::nullopt, std::nullopt, 2, 2352},  // unknown code still stores 2352
        {0, 3, 3, std::nullopt, 1, 1, 2048},             // explicit stored count
    };
    std::vector<SessionLayout> sessions(2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TrackLayout t;
        t.sectorSizeCode = cases[i].sectorSizeCode;
        t.pregapLength = cases[i].pregap;
        t.trackLength = cases[i].length;
        t.totalLength = cases[i].total;
        t.storedSectors = cases[i].stored;
        // Three tracks go into each session. The pattern's track number keeps counting in the
        // second session, so its first track is number 3, not 0.
        sessions[i < 3 ? 0 : 1].tracks.push_back(t);  // track indexes run across sessions
    }
    const BuiltImage image = BuildCdi(Image(kVersion3, sessions));
    ASSERT_EQ(image.trackDataOffsets.size(), cases.size());
    // The offset runs on through the whole loop: each track must start where the previous one
    // ended, with nothing between tracks or sessions.
    std::uint64_t at = 0;
    for (std::uint32_t track = 0; track < cases.size(); ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const Case& c = cases[track];
        EXPECT_EQ(image.trackDataOffsets[track], at);
        std::size_t mismatches = 0;
        for (std::uint32_t s = 0; s < c.expectedSectors; ++s) {
            for (std::uint32_t o = 0; o < c.expectedSectorBytes; ++o) {
                // Mismatches are counted and checked once per track, since a check per byte would
                // print thousands of failures for a single shifted sector.
                mismatches += image.bytes.at(at++) != fixture::PatternByte(track, s, o);
            }
        }
        EXPECT_EQ(mismatches, 0u);
        const Descriptor d = ReadDescriptor(image.bytes, image.descriptorOffsets.at(track), kVersion3);
        // The descriptor carries the claimed length, not the stored one: the last case says 3 + 3
        // = 6 sectors while only 1 is in the file.
        EXPECT_EQ(d.totalLength, c.total.value_or(c.pregap + c.length));
        EXPECT_EQ(d.sectorSizeCode, c.sectorSizeCode);
    }
    EXPECT_EQ(image.headerOffset, at);
}

TEST(CdiBuilderData, PatternTellsPlacesApart) {
    const auto sector = [](std::uint32_t track, std::uint32_t s, std::uint32_t shift) {
        Bytes bytes;
        for (std::uint32_t o = 0; o < 2352; ++o) bytes.push_back(fixture::PatternByte(track, s, o + shift));
        return bytes;
    };
    const Bytes base = sector(0, 0, 0);
    EXPECT_NE(base, sector(0, 1, 0));  // next sector
    EXPECT_NE(base, sector(1, 0, 0));  // next track
    EXPECT_NE(base, sector(0, 0, 1));  // one byte off
    // Track 3, sector 1 against track 1, sector 3: a pattern that merely added the two numbers
    // would give the same bytes for both.
    EXPECT_NE(sector(3, 1, 0), sector(1, 3, 0));
    // With the default pregap of 150 sectors, these are the first sector of the track proper and
    // the one after it.
    EXPECT_NE(sector(0, 150, 0), sector(0, 151, 0));
    // Not a constant run inside a sector either.
    EXPECT_GT(std::count_if(base.begin() + 1, base.end(), [&](std::uint8_t v) { return v != base[0]; }), 2000);
}

// A hand-made NRG image: 100 data bytes, "CUES" with 4 bytes, "DAOI" with none, "END!".
Bytes SmallNrg() {
    Bytes f(100, 0xAB);
    // Writes a tag and a big-endian number, high byte first. The image comes out with CUES at 100,
    // DAOI at 112, END! at 120 and the footer at 128, 136 bytes in all.
    const auto put = [&f](const char* tag, std::uint32_t size) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(tag[i]));
        for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<std::uint8_t>(size >> shift));
    };
    put("CUES", 4);
    for (std::uint8_t byte = 1; byte <= 4; ++byte) f.push_back(byte);
    put("DAOI", 0);
    put("END!", 0);
    // The footer has the shape of a chunk header, so the same helper writes it, but its number is
    // the offset of the first chunk and not a size.
    put("NERO", 100);
    return f;
}

TEST(NrgReader, ReadsHandMadeImage) {
    const fixture::NrgImage nrg = fixture::ReadNrg(SmallNrg());
    EXPECT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(nrg.firstChunkOffset, 100u);
    ASSERT_EQ(nrg.chunks.size(), 3u);
    EXPECT_EQ(nrg.chunks[0].tag, "CUES");
    EXPECT_EQ(nrg.chunks[0].offset, 100u);
    EXPECT_EQ(nrg.chunks[0].body, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(nrg.chunks[1].tag, "DAOI");
    // 100 + 8 bytes of chunk header + 4 bytes of body; the empty chunk then takes only its 8-byte
    // header, which puts the end chunk at 120.
    EXPECT_EQ(nrg.chunks[1].offset, 112u);
    EXPECT_TRUE(nrg.chunks[1].body.empty());
    EXPECT_EQ(nrg.chunks[2].tag, "END!");
    EXPECT_EQ(nrg.chunks[2].offset, 120u);

    // With no track at all the file is just the end chunk and the footer.
    const Bytes empty = {'E', 'N', 'D', '!', 0, 0, 0, 0, 'N', 'E', 'R', 'O', 0, 0, 0, 0};
    const fixture::NrgImage e = fixture::ReadNrg(empty);
    EXPECT_TRUE(e.valid) << e.problem;
    ASSERT_EQ(e.chunks.size(), 1u);
    EXPECT_EQ(e.chunks[0].tag, "END!");
}

TEST(NrgReader, RejectsBrokenImages) {
    const std::size_t footer = SmallNrg().size() - 8;  // 128
    // Overwrites four bytes in place, high byte first, without changing the file's size, so the
    // case breaks that one number and nothing else.
    const auto setBe = [](Bytes& f, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> breakIt;
    };
    // The CUES size field is at 104 and its body at 108. A size of 20 would reach the footer at
    // 128 exactly, so 21 is the smallest that runs into it. A first chunk at 124 has its 8-byte
    // header end at 132, also inside the footer.
    const Case cases[] = {
        {"shorter than the footer", [](Bytes& f) { f.resize(7); }},
        {"empty file", [](Bytes& f) { f.clear(); }},
        {"footer tag", [&](Bytes& f) { f.at(footer + 3) = '5'; }},
        {"offset past the end", [&](Bytes& f) { setBe(f, footer + 4, 0xFFFFFFFF); }},
        {"offset at the footer", [&](Bytes& f) { setBe(f, footer + 4, static_cast<std::uint32_t>(footer)); }},
        {"chunk header into the footer",
         [&](Bytes& f) { setBe(f, footer + 4, static_cast<std::uint32_t>(footer - 4)); }},
        {"huge chunk size", [&](Bytes& f) { setBe(f, 104, 0xFFFFFFFF); }},
        {"chunk one byte too long", [&](Bytes& f) { setBe(f, 104, 4 + 8 + 8 + 1); }},
        {"no end chunk", [](Bytes& f) { f.at(120) = 'X'; }},
        {"byte after the end chunk", [](Bytes& f) { f.insert(f.end() - 8, 0); }},
        {"end chunk with a body",
         [](Bytes& f) {
             // Byte 127 is the low byte of the end chunk's size. Four bytes are inserted to match
             // it, so the sizes still add up and the body itself is the only thing wrong.
             f.at(127) = 4;
             f.insert(f.end() - 8, {0, 0, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh image, so the damage of one does not carry over into the
        // next.
        Bytes file = SmallNrg();
        c.breakIt(file);
        const fixture::NrgImage nrg = fixture::ReadNrg(file);
        // A broken image is reported through the result, with a reason in `problem`, and not by an
        // exception; an exception here would fail the test.
        EXPECT_FALSE(nrg.valid);
        EXPECT_FALSE(nrg.problem.empty());
    }
    EXPECT_THROW(fixture::BigEndian32At(Bytes{1, 2, 3}, 0), std::out_of_range);
    // Four bytes are enough for offset 0 but not for offset 1, whose last byte would be at index
    // 4.
    EXPECT_THROW(fixture::BigEndian32At(Bytes{1, 2, 3, 4}, 1), std::out_of_range);
    EXPECT_EQ(fixture::BigEndian32At(Bytes{0, 1, 2, 3, 4}, 1), 0x01020304u);
}

TEST(FixtureFiles, WriteThenReadBack) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("quillon_fixture_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "image.cdi").string();
    const Bytes bytes = BuildCdi(Image(kVersion35, {{{SmallTrack()}}})).bytes;
    fixture::WriteFile(path, bytes);
    EXPECT_EQ(fixture::ReadFile(path), bytes);
    // Writing nothing over the existing file must leave it empty; a writer that did not truncate
    // would leave the old image behind.
    fixture::WriteFile(path, {});
    EXPECT_TRUE(fixture::ReadFile(path).empty());
    EXPECT_THROW(fixture::ReadFile((dir / "missing.cdi").string()), std::runtime_error);
    // The writer does not create missing directories but throws, just as the reader does for a
    // missing file.
    EXPECT_THROW(fixture::WriteFile((dir / "no" / "such" / "dir.nrg").string(), bytes), std::runtime_error);
    std::filesystem::remove_all(dir);
}

}  // namespace
