// Tracks stored with their subchannel, DiscJuggler's read modes 3 (2352 bytes and 16 of
// Q, 2368 in all) and 4 (2352 and 96 of P to W, 2448), converted by the built program
// and read back chunk by chunk. Every sector is written in 2448 bytes: a mode-4 sector
// as it is stored, a mode-3 one with its Q spread over the 96 bytes of P to W. Each
// "DAOI" and "ETNF" entry must name exactly the written sectors of its track, and the
// tracks after one must still be read from and written to their own places.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/nrg_reader.h"
#include "support/scratch.h"
#include "support/transcript.h"
#include "transfer/subchannel.h"

namespace {

using namespace fixture;

constexpr std::uint32_t kAudio = 0;
constexpr std::uint32_t kMode1 = 1;
constexpr std::uint32_t kMode2 = 2;
constexpr std::uint32_t kWritten = 2448;

// ------------------------------------------------------------ the expansion of Q

// The 96 bytes of P to W a sector stored with Q alone is written with: byte i holds P in
// bit 7 and Q's bit i, counted from the most significant bit of Q byte 0, in bit 6.
Bytes ExpectedSubchannel(const std::uint8_t* q) {
    const std::uint8_t p = (q[15] & 0x80) != 0 ? 0x80 : 0x00;
    Bytes raw;
    for (int byte = 0; byte < 12; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            raw.push_back(static_cast<std::uint8_t>(p | ((q[byte] & (0x80 >> bit)) != 0 ? 0x40 : 0x00)));
        }
    }
    return raw;
}

struct ExpansionCase {
    const char* name;
    Bytes q;
    Bytes raw;
};

QUILLON_PRINT_CASES_BY(name)

// Q of a data track's first sector after its pregap: control and address 0x41, track 1,
// index 1, relative 00:00:00, absolute 00:02:00, and a CRC of 5A C3 (not checked, kept as
// it is). Worked bit by bit: 0x41 = 0100 0001, 0x02 = 0000 0010, 0x5A = 0101 1010,
// 0xC3 = 1100 0011.
const std::string kQ = "41 01 01 00 00 00 00 02 00 00 5A C3 00 00 00";
const std::string kRawPClear =
    "00 40 00 00 00 00 00 40  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 40"
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 40 00  00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00  00 40 00 40 40 00 40 00  40 40 00 00 00 00 40 40";
const std::string kRawPSet =
    "80 C0 80 80 80 80 80 C0  80 80 80 80 80 80 80 C0  80 80 80 80 80 80 80 C0"
    "80 80 80 80 80 80 80 80  80 80 80 80 80 80 80 80  80 80 80 80 80 80 80 80"
    "80 80 80 80 80 80 80 80  80 80 80 80 80 80 C0 80  80 80 80 80 80 80 80 80"
    "80 80 80 80 80 80 80 80  80 C0 80 C0 C0 80 C0 80  C0 C0 80 80 80 80 C0 C0";

class QExpansion : public testing::TestWithParam<ExpansionCase> {};

// Both the converter's expansion and the one the whole conversions below are held
// against.
TEST_P(QExpansion, SpreadsQOverBit6AndPOverBit7) {
    const ExpansionCase& c = GetParam();
    ASSERT_EQ(c.q.size(), 16u);
    ASSERT_EQ(c.raw.size(), 96u);
    transfer::QSubchannel q{};
    std::copy(c.q.begin(), c.q.end(), q.begin());
    const transfer::Subchannel raw = transfer::ExpandQ(q);
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), c.raw);
    EXPECT_EQ(ExpectedSubchannel(c.q.data()), c.raw);
}

// Only bit 7 of the last byte is P.
INSTANTIATE_TEST_SUITE_P(Subchannel, QExpansion,
                         testing::Values(ExpansionCase{"PClear", Hex(kQ + " 00"), Hex(kRawPClear)},
                                         ExpansionCase{"PSet", Hex(kQ + " 80"), Hex(kRawPSet)},
                                         ExpansionCase{"PClearBesideOtherBits", Hex(kQ + " 7F"), Hex(kRawPClear)},
                                         ExpansionCase{"PSetBesideOtherBits", Hex(kQ + " FF"), Hex(kRawPSet)}),
                         [](const testing::TestParamInfo<ExpansionCase>& info) { return info.param.name; });

// ------------------------------------------------------------ whole conversions

// `count` stored sectors from `at` in the source, as the destination must hold them.
Bytes WrittenSectors(const Bytes& cdi, std::uint64_t at, std::uint32_t count, std::uint32_t code) {
    const std::uint32_t stored = StoredSectorSize(code);
    Bytes written;
    for (std::uint32_t sector = 0; sector < count; ++sector, at += stored) {
        const Bytes bytes = Slice(cdi, at, stored);
        if (code == 3) {
            const Bytes raw = ExpectedSubchannel(bytes.data() + 2352);
            written.insert(written.end(), bytes.begin(), bytes.begin() + 2352);
            written.insert(written.end(), raw.begin(), raw.end());
        } else {
            written.insert(written.end(), bytes.begin(), bytes.end());
        }
    }
    return written;
}

// How many of `count` stored mode-3 sectors from `at` have P set.
std::uint32_t SectorsWithP(const Bytes& cdi, std::uint64_t at, std::uint32_t count) {
    std::uint32_t set = 0;
    for (std::uint32_t sector = 0; sector < count; ++sector) {
        set += (cdi.at(at + std::uint64_t{sector} * 2368 + 2352 + 15) & 0x80) != 0;
    }
    return set;
}

const NrgChunk* FindChunk(const NrgImage& nrg, const std::string& tag) {
    for (const NrgChunk& chunk : nrg.chunks) {
        if (chunk.tag == tag) return &chunk;
    }
    return nullptr;
}

struct DaoEntry {
    std::uint32_t sectorSize, code, index0, index1, end;
};

struct EtnfEntry {
    std::uint32_t offset, length, code, startLba;
};

void ExpectDaoEntries(const NrgImage& nrg, const std::vector<DaoEntry>& entries) {
    const NrgChunk* daoi = FindChunk(nrg, "DAOI");
    ASSERT_NE(daoi, nullptr);
    ASSERT_EQ(daoi->body.size(), 22 + 30 * entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE("DAOI entry " + std::to_string(k + 1));
        const std::size_t at = 22 + 30 * k;
        EXPECT_EQ(BigEndian32At(daoi->body, at + 10), entries[k].sectorSize);
        EXPECT_EQ(Slice(daoi->body, at + 14, 4), (Bytes{static_cast<std::uint8_t>(entries[k].code), 0, 0, 1}));
        EXPECT_EQ(BigEndian32At(daoi->body, at + 18), entries[k].index0);
        EXPECT_EQ(BigEndian32At(daoi->body, at + 22), entries[k].index1);
        EXPECT_EQ(BigEndian32At(daoi->body, at + 26), entries[k].end);
    }
}

void ExpectEtnfEntries(const NrgImage& nrg, const std::vector<EtnfEntry>& entries) {
    const NrgChunk* etnf = FindChunk(nrg, "ETNF");
    ASSERT_NE(etnf, nullptr);
    ASSERT_EQ(etnf->body.size(), 20 * entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE("ETNF entry " + std::to_string(k + 1));
        EXPECT_EQ(BigEndian32At(etnf->body, 20 * k), entries[k].offset);
        EXPECT_EQ(BigEndian32At(etnf->body, 20 * k + 4), entries[k].length);
        EXPECT_EQ(BigEndian32At(etnf->body, 20 * k + 8), entries[k].code);
        EXPECT_EQ(BigEndian32At(etnf->body, 20 * k + 12), entries[k].startLba);
        EXPECT_EQ(BigEndian32At(etnf->body, 20 * k + 16), 0u);
    }
}

// The NRG codes of the sectors with subchannel: audio, Mode1, Mode2.
constexpr std::array<std::uint32_t, 3> kSubchannelCodes = {0x10, 0x0F, 0x11};

using TrackKind = std::tuple<std::uint32_t, std::uint32_t, bool, std::uint32_t>;  // version, code, later, mode

class SubchannelTrack : public testing::TestWithParam<TrackKind> {};

// The track under test, of 3 + 20 sectors, stands either first in the first session or
// first in a second session behind an audio track of 2 + 8 sectors; an audio track of
// 2 + 6 sectors of 2352 bytes follows it in its session.
TEST_P(SubchannelTrack, EveryEntryNamesItsWrittenSectors) {
    const auto [version, code, later, mode] = GetParam();
    const std::uint32_t stored = StoredSectorSize(code);
    const TrackLayout tested = Track(mode, code, 3, 20);
    const TrackLayout follower = Track(kAudio, 2, 2, 6);
    const ImageLayout layout = later ? Image(version, {{{Track(kAudio, 2, 2, 8)}}, {{tested, follower}}})
                                     : Image(version, {{{tested, follower}}});
    const BuiltImage cdi = BuildCdi(layout);
    ScratchDir dir;
    WriteFile(dir.File("disc.cdi"), cdi.bytes);

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::uint32_t startLba = later ? 10 + kSessionGap : 0;
    // The track line gives the stored size.
    EXPECT_NE(run.out.find(TrackLine(later ? 2 : 1, mode, stored, 20, startLba) + "\n"), std::string::npos) << run.out;
    const Bytes nrgBytes = ReadFile(dir.File("disc.nrg"));
    const NrgImage nrg = ReadNrg(nrgBytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;

    // A later session's data track loses its pregap and its last two sectors.
    const bool drops = later && mode != kAudio;
    const std::uint64_t testedAt = cdi.trackDataOffsets.at(later ? 1 : 0);
    const std::uint64_t followerAt = cdi.trackDataOffsets.at(later ? 2 : 1);
    const Bytes lead = later ? WrittenSectors(cdi.bytes, 0, 10, 2) : Bytes{};
    const Bytes pregap = drops ? Bytes{} : WrittenSectors(cdi.bytes, testedAt, 3, code);
    const std::uint32_t properSectors = drops ? 18 : 20;
    const Bytes proper = WrittenSectors(cdi.bytes, testedAt + 3 * stored, properSectors, code);
    const Bytes follow = WrittenSectors(cdi.bytes, followerAt, 8, 2);
    EXPECT_TRUE(Slice(nrgBytes, 0, nrg.firstChunkOffset) == Concat({lead, pregap, proper, follow}))
        << "the data area is not the tracks' written sectors";

    const auto testedStart = static_cast<std::uint32_t>(lead.size());
    const auto followerStart = static_cast<std::uint32_t>(lead.size() + pregap.size() + proper.size());
    const std::uint32_t nrgCode = kSubchannelCodes.at(mode);
    if (!later) {
        ExpectDaoEntries(nrg, {{kWritten, nrgCode, 0, 3 * kWritten, 23 * kWritten},
                               {2352, 7, followerStart, followerStart + 2 * 2352, followerStart + 8 * 2352}});
    } else {
        ExpectDaoEntries(nrg, {{2352, 7, 0, 2 * 2352, 10 * 2352}});
        ExpectEtnfEntries(nrg, {{testedStart + static_cast<std::uint32_t>(pregap.size()), properSectors * kWritten,
                                 nrgCode, startLba},
                                {followerStart + 2 * 2352, 6 * 2352, 7, startLba + 23}});
    }
    if (code == 3) {
        // The written sectors hold P both set and clear.
        const std::uint32_t first = drops ? 3 : 0;
        const std::uint32_t count = drops ? 18 : 23;
        const std::uint32_t withP = SectorsWithP(cdi.bytes, testedAt + std::uint64_t{first} * stored, count);
        EXPECT_GT(withP, 0u);
        EXPECT_LT(withP, count);
    }
}

std::string TrackKindName(const testing::TestParamInfo<TrackKind>& info) {
    static const char* const kModes[] = {"Audio", "Mode1", "Mode2"};
    const std::uint32_t version = std::get<0>(info.param);
    const char* const versionName = version == kVersion2 ? "V2" : version == kVersion3 ? "V3" : "V35";
    return std::string(versionName) + "ReadMode" + std::to_string(std::get<1>(info.param)) +
           (std::get<2>(info.param) ? "Later" : "First") + kModes[std::get<3>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Subchannel, SubchannelTrack,
                         testing::Combine(testing::Values(kVersion2, kVersion3, kVersion35), testing::Values(3u, 4u),
                                          testing::Bool(), testing::Values(kAudio, kMode1, kMode2)),
                         TrackKindName);

// A truncated data track of read mode 3 in a second session is skipped, yet its "ETNF"
// entry still describes it by its descriptor, as the track a whole copy would have
// written: 20 - 2 sectors of 2448 bytes, not of the 2368 the image stores them in. The
// track after it is read from behind the 22 sectors the image stores for the skipped one.
TEST(Subchannel, ASkippedTrackIsDescribedInWrittenSectors) {
    for (const std::uint32_t mode : {kMode1, kMode2}) {
        SCOPED_TRACE(mode == kMode1 ? "Mode1" : "Mode2");
        TrackLayout skipped = Track(mode, 3, 3, 20);
        skipped.totalLength = 22;
        const ImageLayout layout = Image(kVersion3, {{{Track(kAudio, 2, 2, 8)}}, {{skipped, Track(kAudio, 2, 2, 6)}}});
        const BuiltImage cdi = BuildCdi(layout);
        ASSERT_EQ(cdi.trackDataOffsets.at(2), cdi.trackDataOffsets.at(1) + 22 * 2368);
        ScratchDir dir;
        WriteFile(dir.File("disc.cdi"), cdi.bytes);

        const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("This track seems truncated. Skipping..."), std::string::npos) << run.out;
        const Bytes nrgBytes = ReadFile(dir.File("disc.nrg"));
        const NrgImage nrg = ReadNrg(nrgBytes);
        ASSERT_TRUE(nrg.valid) << nrg.problem;
        const Bytes lead = WrittenSectors(cdi.bytes, 0, 10, 2);
        const Bytes follow = WrittenSectors(cdi.bytes, cdi.trackDataOffsets.at(2), 8, 2);
        EXPECT_TRUE(Slice(nrgBytes, 0, nrg.firstChunkOffset) == Concat({lead, follow}));
        const auto dataAreaEnd = static_cast<std::uint32_t>(lead.size());
        const std::uint32_t startLba = 10 + kSessionGap;
        ExpectEtnfEntries(nrg, {{dataAreaEnd, 18 * kWritten, kSubchannelCodes.at(mode), startLba},
                                {dataAreaEnd + 2 * 2352, 6 * 2352, 7, startLba + 23}});
    }
}

// Read modes 2, 3 and 4 side by side in one session, and 3 and 2 in the next. From the
// first mode-3 track on, a track's place in the destination is no longer its place in
// the source, and every offset of the chunks is the destination's. Hand-worked:
//
//   track                      source at   stored     written at  written
//   1 audio, mode 3, 150+320   0           470 × 2368 0           470 × 2448 = 1,150,560
//   2 Mode1, mode 4, 2+10      1,112,960   12 × 2448  1,150,560   29,376
//   3 Mode2, mode 2, 2+10      1,142,336   12 × 2352  1,179,936   28,224
//   4 Mode2, mode 3, 150+12    1,170,560   162 × 2368 1,208,160   10 × 2448 = 24,480
//   5 audio, mode 2, 2+6       1,554,176   8 × 2352   1,232,640   18,816
//
// Track 4, a data track of the second session, loses its pregap and its last two
// sectors. The progress texts of track 1 give its source positions: sector 150 at
// 300 × 2368 = 710,400 bytes (693 KiB) and sector 300 at 1,065,600 (1040 KiB) of an
// image of 1,573,782 bytes (1536 KiB), so Total is 45% and 67%.
TEST(Subchannel, ReadModesTwoThreeAndFourInOneSession) {
    const ImageLayout layout =
        Image(kVersion3, {{{Track(kAudio, 3, 150, 320), Track(kMode1, 4, 2, 10), Track(kMode2, 2, 2, 10)}},
                          {{Track(kMode2, 3, 150, 12), Track(kAudio, 2, 2, 6)}}});
    const BuiltImage cdi = BuildCdi(layout);
    ASSERT_EQ(cdi.trackDataOffsets, (std::vector<std::uint64_t>{0, 1112960, 1142336, 1170560, 1554176}));
    ASSERT_EQ(cdi.bytes.size(), 1573782u);
    ScratchDir dir;
    WriteFile(dir.File("disc.cdi"), cdi.bytes);

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());

    std::string expected =
        kBanner + Searching("disc.cdi") + kOpening + VersionLine(3) + kAnalyzing + SessionsFound(2) + kCreating;
    expected += SessionLine(1, 3);
    expected += TrackLine(1, kAudio, 2368, 320, 0) + "\n" + Progress(46, 45) + Progress(93, 67) + kErase;
    expected += TrackLine(2, kMode1, 2448, 10, 470) + "\n" + kErase;
    expected += TrackLine(3, kMode2, 2352, 10, 482) + "\n" + kErase;
    expected += SessionLine(2, 2);
    expected += TrackLine(4, kMode2, 2368, 12, 11744) + "\n" + kErase;
    expected += TrackLine(5, kAudio, 2352, 6, 11906) + "\n" + kErase;
    expected += kClosing;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);

    const Bytes nrgBytes = ReadFile(dir.File("disc.nrg"));
    const NrgImage nrg = ReadNrg(nrgBytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(nrg.firstChunkOffset, 1251456u);
    ExpectDaoEntries(nrg, {{2448, 0x10, 0, 367200, 1150560},
                           {2448, 0x0F, 1150560, 1155456, 1179936},
                           {2352, 0x06, 1179936, 1184640, 1208160}});
    ExpectEtnfEntries(nrg, {{1208160, 24480, 0x11, 11744}, {1237344, 14112, 0x07, 11906}});
    const NrgChunk* cues = FindChunk(nrg, "CUES");
    ASSERT_NE(cues, nullptr);
    // The lead-out after 494 sectors, 00:06:44, of the kind of the first session's last track.
    EXPECT_EQ(Slice(cues->body, cues->body.size() - 8, 8), Hex("41 AA 01 00 00 00 06 44"));

    const Bytes& source = cdi.bytes;
    const Bytes written =
        Concat({WrittenSectors(source, 0, 470, 3), WrittenSectors(source, 1112960, 12, 4),
                WrittenSectors(source, 1142336, 12, 2), WrittenSectors(source, 1170560 + 150 * 2368, 10, 3),
                WrittenSectors(source, 1554176, 8, 2)});
    EXPECT_TRUE(Slice(nrgBytes, 0, nrg.firstChunkOffset) == written);
    // A mode-4 sector is written as it is stored.
    EXPECT_TRUE(Slice(nrgBytes, 1150560, 29376) == Slice(source, 1112960, 29376));
}

}  // namespace
