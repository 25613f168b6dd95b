// Every track where a reader looks for it. Each image is converted by the built program
// and its NRG read back chunk by chunk: every "DAOI" entry of the first session and every
// "ETNF" entry of a later session must name exactly the bytes of its track in the
// destination, and those bytes must be the sectors the CDI image stores for the track.
// The layouts are the ones that used to lose a track: surplus stored sectors, v3.5 tracks
// of several index parts, later sessions of several tracks and later-session audio; and
// the usual game disc, once at a real game's size.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/nrg_reader.h"
#include "support/scratch.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using namespace fixture;

constexpr std::uint32_t kAudio = 0;
constexpr std::uint32_t kMode1 = 1;
constexpr std::uint32_t kMode2 = 2;

// A "DAOI" entry: sector size, mode code, and where the pregap, the track proper and the
// end of the track lie in the destination.
struct DaoEntry {
    std::uint32_t sectorSize, code, index0, index1, end;
};

// An "ETNF" entry: where the track's written bytes lie, how many there are, the mode code
// and the track's start address.
struct EtnfEntry {
    std::uint32_t offset, length, code, startLba;
};

// The values a reader must find, worked out by hand from the layout: the sector sizes,
// the NRG mode codes, the run-out a later data track loses and the lead-out's address.
struct LayoutCase {
    const char* name;
    ImageLayout layout;
    std::vector<DaoEntry> dao;                 // the first session's tracks
    std::vector<std::vector<EtnfEntry>> etnf;  // each later session's tracks
    std::array<std::uint8_t, 4> leadOut;       // the address of the cue sheet's lead-out
    std::uint32_t dataArea;                    // the bytes in front of the first chunk
    std::vector<std::string> chunks;           // the tags in file order
};

TrackLayout WithSurplus(TrackLayout t, std::uint32_t surplus) {
    t.totalLength = t.pregapLength + t.trackLength + surplus;
    return t;
}

TrackLayout WithParts(TrackLayout t, std::vector<std::uint32_t> parts) {
    t.extraIndexes = std::move(parts);
    return t;
}

TrackLayout At(TrackLayout t, std::uint32_t startLba) {
    t.startLba = startLba;
    return t;
}

class TrackLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(TrackLayoutTest, EveryEntryNamesItsTracksStoredSectors) {
    const LayoutCase& c = GetParam();
    const BuiltImage cdi = BuildCdi(c.layout);
    ScratchDir dir;
    WriteFile(dir.File("disc.cdi"), cdi.bytes);

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Bytes nrgBytes = ReadFile(dir.File("disc.nrg"));
    const NrgImage nrg = ReadNrg(nrgBytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(nrg.firstChunkOffset, c.dataArea);

    std::vector<std::string> tags;
    std::vector<const NrgChunk*> etnf;
    const NrgChunk* cues = nullptr;
    const NrgChunk* daoi = nullptr;
    for (const NrgChunk& chunk : nrg.chunks) {
        tags.push_back(chunk.tag);
        if (chunk.tag == "CUES") cues = &chunk;
        if (chunk.tag == "DAOI") daoi = &chunk;
        if (chunk.tag == "ETNF") etnf.push_back(&chunk);
    }
    ASSERT_EQ(tags, c.chunks);

    // The `count` bytes at `offset` of the destination must be those at `from` of the
    // source: where the image stores the track.
    const auto expectSame = [&](std::uint64_t offset, std::uint64_t count, std::uint64_t from) {
        ASSERT_LE(offset + count, nrg.firstChunkOffset) << "the entry reaches into the header";
        EXPECT_TRUE(Slice(nrgBytes, offset, count) == Slice(cdi.bytes, from, count))
            << count << " bytes at " << offset << " are not the source's bytes at " << from;
    };

    std::size_t trackIndex = 0;
    ASSERT_NE(daoi, nullptr);
    ASSERT_EQ(daoi->body.size(), 22 + 30 * c.dao.size());
    for (std::size_t k = 0; k < c.dao.size(); ++k, ++trackIndex) {
        SCOPED_TRACE("track " + std::to_string(trackIndex + 1));
        const DaoEntry& e = c.dao[k];
        const std::size_t at = 22 + 30 * k;
        EXPECT_EQ(BigEndian32At(daoi->body, at + 10), e.sectorSize);
        EXPECT_EQ(daoi->body.at(at + 14), e.code);
        EXPECT_EQ(BigEndian32At(daoi->body, at + 18), e.index0);
        EXPECT_EQ(BigEndian32At(daoi->body, at + 22), e.index1);
        EXPECT_EQ(BigEndian32At(daoi->body, at + 26), e.end);
        expectSame(e.index0, e.end - e.index0, cdi.trackDataOffsets.at(trackIndex));
    }

    ASSERT_EQ(etnf.size(), c.etnf.size());
    for (std::size_t session = 0; session < c.etnf.size(); ++session) {
        const std::vector<EtnfEntry>& entries = c.etnf[session];
        ASSERT_EQ(etnf[session]->body.size(), 20 * entries.size());
        // The later sessions with tracks, in order, after the first.
        const std::vector<TrackLayout>* tracks = nullptr;
        for (std::size_t s = 1, found = 0; s < c.layout.sessions.size(); ++s) {
            if (!c.layout.sessions[s].tracks.empty() && found++ == session) tracks = &c.layout.sessions[s].tracks;
        }
        ASSERT_NE(tracks, nullptr);
        for (std::size_t k = 0; k < entries.size(); ++k, ++trackIndex) {
            SCOPED_TRACE("track " + std::to_string(trackIndex + 1));
            const EtnfEntry& e = entries[k];
            const Bytes& body = etnf[session]->body;
            EXPECT_EQ(BigEndian32At(body, 20 * k), e.offset);
            EXPECT_EQ(BigEndian32At(body, 20 * k + 4), e.length);
            EXPECT_EQ(BigEndian32At(body, 20 * k + 8), e.code);
            EXPECT_EQ(BigEndian32At(body, 20 * k + 12), e.startLba);
            EXPECT_EQ(BigEndian32At(body, 20 * k + 16), 0u);
            // The entry names the track proper, which the image stores after the pregap.
            const TrackLayout& t = tracks->at(k);
            const std::uint64_t pregap = std::uint64_t{t.pregapLength} * StoredSectorSize(t.sectorSizeCode);
            expectSame(e.offset, e.length, cdi.trackDataOffsets.at(trackIndex) + pregap);
        }
    }

    ASSERT_NE(cues, nullptr);
    const std::size_t leadOut = cues->body.size() - 8;
    EXPECT_EQ(cues->body.at(leadOut + 1), 0xAA);
    EXPECT_EQ(Slice(cues->body, leadOut + 4, 4), Bytes(c.leadOut.begin(), c.leadOut.end()));
}

// Start addresses are given, as a real image's are, so the entries can be checked
// against them: each track follows the one before, and a later session's first track
// lies 11,250 sectors (the lead-out and lead-in between sessions) after the end of the
// session before. Track(mode, sector size code, pregap, length).
ImageLayout Discs(std::uint32_t version, std::vector<SessionLayout> sessions) {
    ImageLayout layout = Image(version, std::move(sessions));
    std::uint32_t lba = 0;
    for (SessionLayout& session : layout.sessions) {
        for (TrackLayout& t : session.tracks) {
            if (!t.startLba) t.startLba = lba;
            std::uint32_t length = t.trackLength;
            for (const std::uint32_t part : t.extraIndexes) length += part;
            lba = *t.startLba + t.pregapLength + length;
        }
        lba += 11250;
    }
    return layout;
}

const std::vector<std::string> kOneSession = {"CUES", "DAOI", "SINF", "END!"};
const std::vector<std::string> kTwoSessions = {"CUES", "DAOI", "SINF", "SINF", "ETNF", "END!"};

// Sector sizes: code 0 is 2048 bytes, 1 is 2336, 2 is 2352. Mode codes: audio 7; Mode1
// 0 in 2048, 5 in 2352 and 3 in 2336; Mode2 3 in 2336. A later data track's entry
// leaves out its pregap and its last two sectors; a later audio track keeps its pregap
// in the data area, in front of the track proper its entry names. The lead-out is the
// first session's last address plus one, as minutes, seconds and frames of 75.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TrackLayoutTest,
    testing::Values(
        // The surplus of the first track is skipped: the second track is read after it.
        // 350 × 2352 = 823,200; lead-out 150 + 200 + 150 + 300 = 800 = 00:10:50.
        LayoutCase{"V2SurplusThenAnotherTrack",
                   Discs(kVersion2, {{{WithSurplus(Track(kAudio, 2, 150, 200), 50), Track(kMode1, 0, 150, 300)}}}),
                   {{2352, 7, 0, 352800, 823200}, {2048, 0, 823200, 1130400, 1744800}},
                   {},
                   {0x00, 0x00, 0x10, 0x50},
                   1744800,
                   kOneSession},
        // Later session: 198 × 2336 = 462,528 at 743,024, then 178 × 2048 = 364,544;
        // its first track at 317 + 11,250 = 11,567.
        LayoutCase{"V3SurplusThenAnotherTrack",
                   Discs(kVersion3, {{{WithSurplus(Track(kMode2, 1, 0, 160), 1), Track(kAudio, 2, 2, 155)}},
                                     {{WithSurplus(Track(kMode2, 1, 150, 200), 3), Track(kMode1, 0, 2, 180)}}}),
                   {{2336, 3, 0, 0, 373760}, {2352, 7, 373760, 378464, 743024}},
                   {{{743024, 462528, 3, 11567}, {1205552, 364544, 0, 11917}}},
                   {0x00, 0x00, 0x04, 0x17},
                   1570096,
                   kTwoSessions},
        // Indices 1 to I-1 are the parts of the track proper, stored back to back: 160,
        // 240 and 40 sectors in the first session, 130 in the second.
        LayoutCase{
            "V35TracksOfSeveralIndexParts",
            Discs(kVersion35, {{{WithParts(Track(kAudio, 2, 150, 100), {60}),
                                 WithParts(Track(kAudio, 2, 0, 70), {80, 90}), Track(kMode1, 0, 150, 40)}},
                               {{WithParts(Track(kMode2, 1, 150, 100), {30})}}}),
            {{2352, 7, 0, 352800, 729120}, {2352, 7, 729120, 729120, 1293600}, {2048, 0, 1293600, 1600800, 1682720}},
            {{{1682720, 299008, 3, 11990}}},
            {0x00, 0x00, 0x09, 0x65},
            1981728,
            kTwoSessions},
        // The audio track's entry starts after its pregap: 1,058,400 + 352,800.
        LayoutCase{"LaterSessionAudioThenData",
                   Discs(kVersion3,
                         {{{Track(kAudio, 2, 150, 300)}}, {{Track(kAudio, 2, 150, 200), Track(kMode2, 1, 150, 250)}}}),
                   {{2352, 7, 0, 352800, 1058400}},
                   {{{1411200, 470400, 7, 11700}, {1881600, 579328, 3, 12050}}},
                   {0x00, 0x00, 0x06, 0x00},
                   2460928,
                   kTwoSessions},
        LayoutCase{"LaterSessionOfTwoDataTracks",
                   Discs(kVersion3,
                         {{{Track(kAudio, 2, 150, 300)}}, {{Track(kMode1, 0, 150, 200), Track(kMode2, 1, 150, 250)}}}),
                   {{2352, 7, 0, 352800, 1058400}},
                   {{{1058400, 405504, 0, 11700}, {1463904, 579328, 3, 12050}}},
                   {0x00, 0x00, 0x06, 0x00},
                   2043232,
                   kTwoSessions},
        LayoutCase{"LaterSessionOfOneAudioTrack",
                   Discs(kVersion2, {{{Track(kMode1, 0, 150, 300)}}, {{Track(kAudio, 2, 150, 400)}}}),
                   {{2048, 0, 0, 307200, 921600}},
                   {{{1274400, 940800, 7, 11700}}},
                   {0x00, 0x00, 0x06, 0x00},
                   2215200,
                   kTwoSessions},
        // Each later session gets an "ETNF" of its own tracks, in the order of the sessions.
        LayoutCase{"ThreeSessionsTwoTracksInTheThird",
                   Discs(kVersion3, {{{Track(kAudio, 2, 150, 160), Track(kAudio, 2, 0, 170)}},
                                     {{Track(kMode2, 1, 150, 180)}},
                                     {{Track(kAudio, 2, 150, 190), Track(kMode1, 2, 150, 200)}}}),
                   {{2352, 7, 0, 352800, 729120}, {2352, 7, 729120, 729120, 1128960}},
                   {{{1128960, 415808, 3, 11730}}, {{1897568, 446880, 7, 23310}, {2344448, 465696, 5, 23650}}},
                   {0x00, 0x00, 0x06, 0x30},
                   2810144,
                   {"CUES", "DAOI", "SINF", "SINF", "ETNF", "SINF", "ETNF", "END!"}},
        // The usual game disc, for which nothing changed.
        LayoutCase{"AudioPlusData",
                   Discs(kVersion3, {{{Track(kAudio, 2, 150, 600)}}, {{At(Track(kMode2, 1, 150, 500), 11400)}}}),
                   {{2352, 7, 0, 352800, 1764000}},
                   {{{1764000, 1163328, 3, 11400}}},
                   {0x00, 0x00, 0x10, 0x00},
                   2927328,
                   kTwoSessions},
        // The same at a real game's size, of about 70 MB: 20,150 × 2352 = 47,392,800 and
        // 9,998 × 2336 = 23,355,328; lead-out 20,150 = 04:28:50.
        LayoutCase{"AudioPlusDataAtFullSize",
                   Discs(kVersion3, {{{Track(kAudio, 2, 150, 20000)}}, {{At(Track(kMode2, 1, 150, 10000), 31400)}}}),
                   {{2352, 7, 0, 352800, 47392800}},
                   {{{47392800, 23355328, 3, 31400}}},
                   {0x00, 0x04, 0x28, 0x50},
                   70748128,
                   kTwoSessions}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
