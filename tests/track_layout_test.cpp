// Every track where a reader looks for it. Each image is converted by the built program
// and its NRG read back chunk by chunk: every "DAOI" entry of the first session and every
// "ETNF" entry of a later session must name exactly the bytes of its track in the
// destination, and those bytes must be the sectors the CDI image stores for the track.
// The layouts are the ones that used to lose a track: surplus stored sectors, v3.5 tracks
// of several index parts, later sessions of several tracks and later-session audio.
#include <gtest/gtest.h>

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

std::uint32_t SectorBytes(std::uint32_t code) {
    return code == 0 ? 2048 : code == 1 ? 2336 : 2352;
}

// The track proper's length: in v3.5 every index after the pregap is a part of it.
std::uint32_t TrackProper(const TrackLayout& t, std::uint32_t version) {
    std::uint32_t length = t.trackLength;
    if (version == kVersion35) {
        for (const std::uint32_t part : t.extraIndexes) length += part;
    }
    return length;
}

// The NRG mode code a reader expects for the track's sectors.
std::uint32_t ModeCode(const TrackLayout& t) {
    const std::uint32_t size = SectorBytes(t.sectorSizeCode);
    if (t.mode == kAudio) return 7;
    if (t.mode == kMode1) return size == 2048 ? 0 : size == 2352 ? 5 : 3;
    return size == 2048 ? 2 : size == 2352 ? 6 : 3;
}

struct LayoutCase {
    const char* name;
    ImageLayout layout;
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
    const ImageLayout& layout = GetParam().layout;
    const BuiltImage cdi = BuildCdi(layout);
    ScratchDir dir;
    WriteFile(dir.File("disc.cdi"), cdi.bytes);

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Bytes nrgBytes = ReadFile(dir.File("disc.nrg"));
    const NrgImage nrg = ReadNrg(nrgBytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;

    std::vector<const NrgChunk*> cues, daoi, etnf, sinf;
    for (const NrgChunk& chunk : nrg.chunks) {
        if (chunk.tag == "CUES") cues.push_back(&chunk);
        if (chunk.tag == "DAOI") daoi.push_back(&chunk);
        if (chunk.tag == "ETNF") etnf.push_back(&chunk);
        if (chunk.tag == "SINF") sinf.push_back(&chunk);
    }

    // The bytes `count` long at `offset` of the destination must be those at `from` of
    // the source.
    const auto expectSame = [&](std::uint64_t offset, std::uint64_t count, std::uint64_t from) {
        ASSERT_LE(offset + count, nrg.firstChunkOffset) << "the entry reaches into the header";
        EXPECT_TRUE(Slice(nrgBytes, offset, count) == Slice(cdi.bytes, from, count))
            << count << " bytes at " << offset << " are not the source's bytes at " << from;
    };

    std::size_t trackIndex = 0;
    std::size_t laterSession = 0;
    std::size_t sessionWithTracks = 0;
    for (std::size_t s = 0; s < layout.sessions.size(); ++s) {
        const std::vector<TrackLayout>& tracks = layout.sessions[s].tracks;
        if (tracks.empty()) continue;
        SCOPED_TRACE("session " + std::to_string(s + 1));
        ASSERT_LT(sessionWithTracks, sinf.size());
        EXPECT_EQ(BigEndian32At(sinf[sessionWithTracks++]->body, 0), tracks.size());
        const NrgChunk* extended = nullptr;
        if (s > 0) {
            ASSERT_LT(laterSession, etnf.size()) << "no ETNF chunk for this session";
            extended = etnf[laterSession++];
            ASSERT_EQ(extended->body.size(), 20 * tracks.size());
        } else {
            ASSERT_EQ(daoi.size(), 1u);
            ASSERT_EQ(daoi[0]->body.size(), 22 + 30 * tracks.size());
        }
        for (std::size_t k = 0; k < tracks.size(); ++k, ++trackIndex) {
            SCOPED_TRACE("track " + std::to_string(trackIndex + 1));
            const TrackLayout& t = tracks[k];
            const std::uint64_t size = SectorBytes(t.sectorSizeCode);
            const std::uint64_t pregap = std::uint64_t{t.pregapLength} * size;
            const std::uint64_t proper = std::uint64_t{TrackProper(t, layout.version)} * size;
            const std::uint64_t stored = cdi.trackDataOffsets.at(trackIndex);
            if (s == 0) {
                const Bytes& body = daoi[0]->body;
                const std::size_t at = 22 + 30 * k;
                EXPECT_EQ(BigEndian32At(body, at + 10), size);
                const std::uint32_t index0 = BigEndian32At(body, at + 18);
                EXPECT_EQ(BigEndian32At(body, at + 22), index0 + pregap);
                EXPECT_EQ(BigEndian32At(body, at + 26), index0 + pregap + proper);
                expectSame(index0, pregap + proper, stored);
            } else {
                const std::size_t at = 20 * k;
                const std::uint32_t offset = BigEndian32At(extended->body, at);
                const std::uint32_t length = BigEndian32At(extended->body, at + 4);
                // A data track of a later session loses its last two sectors, its run-out.
                const std::uint64_t expected = t.mode == kAudio ? proper : proper - 2 * size;
                EXPECT_EQ(length, expected);
                EXPECT_EQ(BigEndian32At(extended->body, at + 8), ModeCode(t));
                EXPECT_EQ(BigEndian32At(extended->body, at + 12), *t.startLba);
                EXPECT_EQ(BigEndian32At(extended->body, at + 16), 0u);
                expectSame(offset, expected, stored + pregap);
            }
        }
    }
    EXPECT_EQ(laterSession, etnf.size()) << "an ETNF chunk too many";

    // The cue sheet's lead-out follows the first session's last track proper.
    if (!layout.sessions.empty() && !layout.sessions[0].tracks.empty()) {
        ASSERT_EQ(cues.size(), 1u);
        const TrackLayout& last = layout.sessions[0].tracks.back();
        const std::uint32_t leadOut = *last.startLba + last.pregapLength + TrackProper(last, layout.version);
        const Bytes& body = cues[0]->body;
        const std::size_t at = body.size() - 8;
        EXPECT_EQ(body.at(at + 1), 0xAA);
        const std::uint32_t msf = BigEndian32At(body, at + 4);
        auto bcd = [](std::uint32_t v) { return (v / 10) * 16 + v % 10; };
        EXPECT_EQ(msf, bcd(leadOut / 4500) << 16 | bcd(leadOut % 4500 / 75) << 8 | bcd(leadOut % 75));
    }
}

// Start addresses are given, as a real image's are, so the entries can be checked
// against them. Track(mode, sector size code, pregap, length).
ImageLayout Discs(std::uint32_t version, std::vector<SessionLayout> sessions) {
    ImageLayout layout = Image(version, std::move(sessions));
    std::uint32_t lba = 0;
    for (SessionLayout& session : layout.sessions) {
        for (TrackLayout& t : session.tracks) {
            if (!t.startLba) t.startLba = lba;
            lba = *t.startLba + t.pregapLength + TrackProper(t, version);
        }
        lba += 11250;  // the lead-out and lead-in between sessions
    }
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TrackLayoutTest,
    testing::Values(
        // The surplus of the first track is skipped: the second track is read after it.
        LayoutCase{"V2SurplusThenAnotherTrack",
                   Discs(kVersion2, {{{WithSurplus(Track(kAudio, 2, 150, 200), 50), Track(kMode1, 0, 150, 300)}}})},
        LayoutCase{"V3SurplusThenAnotherTrack",
                   Discs(kVersion3, {{{WithSurplus(Track(kMode2, 1, 0, 160), 1), Track(kAudio, 2, 2, 155)}},
                                     {{WithSurplus(Track(kMode2, 1, 150, 200), 3), Track(kMode1, 0, 2, 180)}}})},
        // Indices 1 to I-1 are the parts of the track proper, stored back to back.
        LayoutCase{"V35TracksOfSeveralIndexParts",
                   Discs(kVersion35, {{{WithParts(Track(kAudio, 2, 150, 100), {60}),
                                        WithParts(Track(kAudio, 2, 0, 70), {80, 90}), Track(kMode1, 0, 150, 40)}},
                                      {{WithParts(Track(kMode2, 1, 150, 100), {30})}}})},
        LayoutCase{"LaterSessionAudioThenData",
                   Discs(kVersion3,
                         {{{Track(kAudio, 2, 150, 300)}}, {{Track(kAudio, 2, 150, 200), Track(kMode2, 1, 150, 250)}}})},
        LayoutCase{"LaterSessionOfTwoDataTracks",
                   Discs(kVersion3,
                         {{{Track(kAudio, 2, 150, 300)}}, {{Track(kMode1, 0, 150, 200), Track(kMode2, 1, 150, 250)}}})},
        LayoutCase{"LaterSessionOfOneAudioTrack",
                   Discs(kVersion2, {{{Track(kMode1, 0, 150, 300)}}, {{Track(kAudio, 2, 150, 400)}}})},
        LayoutCase{"ThreeSessionsTwoTracksInTheThird",
                   Discs(kVersion3, {{{Track(kAudio, 2, 150, 160), Track(kAudio, 2, 0, 170)}},
                                     {{Track(kMode2, 1, 150, 180)}},
                                     {{Track(kAudio, 2, 150, 190), Track(kMode1, 2, 150, 200)}}})},
        // The usual game disc, for which nothing changed.
        LayoutCase{"AudioPlusData",
                   Discs(kVersion3, {{{Track(kAudio, 2, 150, 600)}}, {{At(Track(kMode2, 1, 150, 500), 11400)}}})}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A Dreamcast-style image whose tracks store exactly what they claim comes out as it
// always has: one entry for the later session's one data track, pregap and run-out left
// out, and the entry's offset where that track's data begins.
TEST(TrackLayoutBytes, OneDataTrackPerLaterSessionKeepsItsEntry) {
    const ImageLayout layout =
        Discs(kVersion3, {{{Track(kAudio, 2, 150, 20000)}}, {{At(Track(kMode2, 1, 150, 10000), 31400)}}});
    const BuiltImage cdi = BuildCdi(layout);
    ScratchDir dir;
    WriteFile(dir.File("disc.cdi"), cdi.bytes);
    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    // 47,392,800 = 20,150 × 2352; 23,355,328 = 9,998 × 2336; 31,400 = 0x7AA8.
    const Bytes dao = ReadFile(dir.File(kDaoStage));
    ASSERT_EQ(dao.size(), 60u + 52u);  // "DAOI" of one track, then the session chunks
    EXPECT_EQ(Slice(dao, 60, 52),
              Hex("\"SINF\" 00 00 00 04 00 00 00 01  \"SINF\" 00 00 00 04 00 00 00 01"
                  " \"ETNF\" 00 00 00 14  02 D3 28 20  01 64 5F C0  00 00 00 03  00 00 7A A8  00 00 00 00"));
}

}  // namespace
