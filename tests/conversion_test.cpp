// Whole conversions with the built program, each in a scratch folder of its own: the
// standard output byte for byte, standard error, the exit status, the destination image
// and both staging files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/nrg_reader.h"
#include "support/scratch.h"
#include "support/transcript.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using namespace fixture;

BuiltImage Place(const ScratchDir& dir, const std::string& name, const ImageLayout& layout) {
    BuiltImage image = BuildCdi(layout);
    WriteFile(dir.File(name), image.bytes);
    return image;
}

Bytes Read(const ScratchDir& dir, const std::string& name) {
    return ReadFile(dir.File(name));
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The chunk with this tag, or its later namesakes by `which`, counted from 0.
const NrgChunk& Chunk(const NrgImage& nrg, const std::string& tag, int which = 0) {
    for (const NrgChunk& chunk : nrg.chunks) {
        if (chunk.tag == tag && which-- == 0) return chunk;
    }
    throw std::runtime_error("no chunk " + tag);
}

// A "DAOI" entry's field, k counted from 0; the body holds 22 bytes of head first.
std::uint32_t DaoField(const NrgImage& nrg, int k, std::size_t field) {
    return BigEndian32At(Chunk(nrg, "DAOI").body, 22 + 30 * static_cast<std::size_t>(k) + field);
}
constexpr std::size_t kDaoIndex0 = 18;
constexpr std::size_t kDaoIndex1 = 22;
constexpr std::size_t kDaoEnd = 26;

// The four fields of an "ETNF" entry: offset, byte length, mode code, start address.
std::uint32_t EtnfField(const NrgImage& nrg, int which, std::size_t index) {
    return BigEndian32At(Chunk(nrg, "ETNF", which).body, 4 * index);
}

// Two sessions, the first with an audio and a Mode1 track, the second with one Mode2
// track: every line of the transcript, the progress texts of all three tracks and the
// whole destination, with its header written out byte for byte.
TEST(Conversion, MultiSessionTranscriptAndFiles) {
    ScratchDir dir;
    TrackLayout third = Track(2, 1, 150, 460);
    third.startLba = 123456;
    const BuiltImage cdi =
        Place(dir, "disc.cdi", Image(kVersion3, {{{Track(0, 2, 150, 400), Track(1, 0, 150, 151)}}, {{third}}}));
    ASSERT_EQ(cdi.trackDataOffsets, (std::vector<std::uint64_t>{0, 1293600, 1910048}));
    ASSERT_EQ(cdi.bytes.size(), 3335498u);  // 3257 KiB and 330 bytes
    const std::uint64_t t3 = 1910048;

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());

    // Progress before track sectors 150, 300, 450...; pregap sectors move the position
    // but do not count, also where the later session's data track skips its pregap.
    // Total is the sector's position in whole KiB against the image's 3257 KiB:
    //   track 1, sectors 150 and 300:  705,600 = 689 KiB -> 21%;  1,058,400 = 1033 KiB -> 31%
    //   track 2, sector 150:         1,908,000 = 1863 KiB -> 57%
    //   track 3, sectors 150 to 450: 2,610,848 = 2549 KiB -> 78%;  2,961,248 = 2891 KiB -> 88%;
    //                                3,311,648 = 3234 KiB -> 99%
    std::string expected =
        kBanner + Searching("disc.cdi") + kOpening + VersionLine(3) + kAnalyzing + SessionsFound(2) + kCreating;
    expected += SessionLine(1, 2);
    expected += TrackLine(1, 0, 2352, 400, 0) + "\n";
    expected += Progress(37, 21) + Progress(75, 31) + kErase;
    expected += TrackLine(2, 1, 2048, 151, 550) + "\n";
    expected += Progress(99, 57) + kErase;
    expected += SessionLine(2, 1);
    expected += TrackLine(3, 2, 2336, 460, 123456) + "\n";
    expected += Progress(32, 78) + Progress(65, 88) + Progress(98, 99) + kErase;
    expected += kClosing;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);

    const Bytes cues =
        Hex("\"CUES\" 00 00 00 30"
            " 01 00 00 00 00 00 00 00"    // lead-in, the first track is audio
            " 01 01 00 00 00 00 00 00"    // track 1 index 0 at 00:00:00
            " 01 01 01 00 00 00 02 00"    // track 1 index 1 at 00:02:00
            " 41 02 00 00 00 00 07 25"    // track 2 index 0 at sector 550
            " 41 02 01 00 00 00 09 25"    // track 2 index 1 at sector 700
            " 41 AA 01 00 00 00 11 26");  // lead-out at sector 851
    const Bytes dao =
        Hex("\"DAOI\" 00 00 00 52 00 00 00 52 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 01 02"
            " 00 00 00 00 00 00 00 00 00 00  00 00 09 30  07 00 00 01  00 00 00 00  00 05 62 20  00 13 BD 20"
            " 00 00 00 00 00 00 00 00 00 00  00 00 08 00  00 00 00 01  00 13 BD 20  00 18 6D 20  00 1D 25 20"
            " \"SINF\" 00 00 00 04 00 00 00 02"
            " \"SINF\" 00 00 00 04 00 00 00 01"
            // Track 3 written without pregap and run-out: 458 sectors from 1,910,048.
            " \"ETNF\" 00 00 00 14  00 1D 25 20  00 10 53 40  00 00 00 03  00 01 E2 40  00 00 00 00");
    EXPECT_EQ(Read(dir, kCueStage), cues);
    EXPECT_EQ(Read(dir, kDaoStage), dao);
    const Bytes destination = Concat({Slice(cdi.bytes, 0, t3), Slice(cdi.bytes, t3 + 150 * 2336, 458 * 2336), cues, dao,
                                      Hex("\"END!\" 00 00 00 00 \"NERO\" 00 2D 78 60")});
    EXPECT_TRUE(Read(dir, "disc.nrg") == destination);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"disc.cdi", "disc.nrg", kCueStage, kDaoStage}));
}

// A name without its ".cdi", an empty first and last session and a truncated track: the
// retry line, "Open session", the truncation text running on into the next track line,
// and a header that begins with the second session's "SINF". The "ETNF" offset counts
// the destination's bytes, so the skipped track does not push it past the real data.
TEST(Conversion, RetryOpenSessionsAndTruncatedTrack) {
    ScratchDir dir;
    TrackLayout truncated = Track(2, 1, 2, 10);
    truncated.totalLength = 5;
    const BuiltImage cdi = Place(dir, "disc.cdi", Image(kVersion2, {{}, {{truncated, Track(0, 2, 2, 20)}}, {}}));
    ASSERT_EQ(cdi.trackDataOffsets[1], 5u * 2336);

    const RunResult run = RunQuillon({"disc"}, dir.Path());

    EXPECT_EQ(run.out, kBanner + Searching("disc") + Retrying("disc.cdi") + kOpening + VersionLine(2) + kAnalyzing +
                           SessionsFound(3) + kCreating + SessionLine(1, 0) + kOpenSession + SessionLine(2, 2) +
                           TrackLine(1, 2, 2336, 10, 0) + kTruncated + TrackLine(2, 0, 2352, 20, 12) + "\n" + kErase +
                           SessionLine(3, 0) + kOpenSession + kClosing);
    // The run completes, and says at its end what the image lacks.
    EXPECT_EQ(run.err, SkippedTrack(1, 5, 2, 10));
    EXPECT_EQ(run.status, 0);

    // One entry per track of the session. The skipped track keeps its descriptor's
    // values; the audio track is named by its track proper, after its written pregap.
    const Bytes dao =
        Hex("\"SINF\" 00 00 00 04 00 00 00 02"
            " \"ETNF\" 00 00 00 28  00 00 00 00  00 00 49 00  00 00 00 03  00 00 00 00  00 00 00 00"
            "                     00 00 12 60  00 00 B7 C0  00 00 00 07  00 00 00 0C  00 00 00 00");
    EXPECT_EQ(Read(dir, kCueStage), Bytes{});
    EXPECT_EQ(Read(dir, kDaoStage), dao);
    // The destination keeps the name derived before the retry.
    const Bytes destination =
        Concat({Slice(cdi.bytes, 5 * 2336, 22 * 2352), dao, Hex("\"END!\" 00 00 00 00 \"NERO\" 00 00 CA 20")});
    EXPECT_TRUE(Read(dir, "disc.nrg") == destination);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"disc.cdi", "disc.nrg", kCueStage, kDaoStage}));
}

// Each skipped track gets its line at the end of standard error, in the order of the
// tracks, numbered as its track line is, across sessions; the copied ones get none.
TEST(Conversion, SkippedTracksAreSaidInOrderAfterTheRun) {
    ScratchDir dir;
    TrackLayout audio = Track(0, 2, 150, 300);
    audio.totalLength = 100;
    TrackLayout data = Track(2, 1, 2, 10);
    data.totalLength = 11;
    Place(dir, "disc.cdi", Image(kVersion3, {{{audio, Track(0, 2, 0, 20)}}, {{data}}}));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());

    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(EndsWith(run.out, kClosing)) << run.out;
    EXPECT_EQ(run.err, SkippedTrack(1, 100, 150, 300) + SkippedTrack(3, 11, 2, 10));
}

// An image whose sessions are all empty: a 16-byte destination, two empty staging files.
// Without track data the header would begin at byte 0, which the trailer cannot name (0
// is refused), so a few unused bytes stand in front of it.
TEST(Conversion, OnlyEmptySessions) {
    for (const std::uint32_t version : {kVersion2, kVersion3}) {
        SCOPED_TRACE(version == kVersion2 ? "v2" : "v3");
        ScratchDir dir;
        constexpr std::uint8_t kLead = 16;
        Bytes cdi = Concat({Bytes(kLead, 0xA5), BuildCdi(Image(version, {{}, {}})).bytes});
        cdi[cdi.size() - 4] = kLead;
        WriteFile(dir.File("empty.cdi"), cdi);

        const RunResult run = RunQuillon({"empty.cdi"}, dir.Path());

        EXPECT_EQ(run.out, kBanner + Searching("empty.cdi") + kOpening + VersionLine(version == kVersion2 ? 2 : 3) +
                               kAnalyzing + SessionsFound(2) + kCreating + SessionLine(1, 0) + kOpenSession +
                               SessionLine(2, 0) + kOpenSession + kClosing);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Read(dir, "empty.nrg"), Hex("\"END!\" 00 00 00 00 \"NERO\" 00 00 00 00"));
        EXPECT_EQ(Read(dir, kCueStage), Bytes{});
        EXPECT_EQ(Read(dir, kDaoStage), Bytes{});
    }
}

struct NamingCase {
    std::vector<std::string> arguments;  // the first names the source file
    std::string destination;
};

void PrintTo(const NamingCase& c, std::ostream* os) {
    for (const std::string& argument : c.arguments) *os << '\'' << argument << "' ";
}

class NamingThroughTheProgram : public testing::TestWithParam<NamingCase> {};

TEST_P(NamingThroughTheProgram, WritesTheDerivedDestination) {
    ScratchDir dir;
    const std::string& source = GetParam().arguments[0];
    Place(dir, source, Image(kVersion3, {{{Track(1, 0, 0, 4)}}}));

    const RunResult run = RunQuillon(GetParam().arguments, dir.Path());

    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected = {source, GetParam().destination, kCueStage, kDaoStage};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);
    EXPECT_TRUE(ReadNrg(Read(dir, GetParam().destination)).valid);
}

INSTANTIATE_TEST_SUITE_P(Conversion, NamingThroughTheProgram,
                         testing::Values(NamingCase{{"disc.CDI"}, "disc.nrg"}, NamingCase{{"disc.iso"}, "disc.iso.nrg"},
                                         NamingCase{{"disc.cdi", "out"}, "out.nrg"},
                                         NamingCase{{"disc.cdi", "out.NRG", "ignored.nrg"}, "out.NRG"}));

// With no arguments the names would come from dialogs; with no display to show them on
// (glibc's putenv removes a variable given without "="), none is chosen.
TEST(Conversion, NoArgumentsAndNoDialog) {
    ScratchDir dir;
    const RunResult run = RunProgram(QuillonPath(), {}, dir.Path(), {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(run.out, kBanner + "Exit requested by user\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// A C library may leave an error number behind after a write to standard output that is
// a file or /dev/null (its check for a terminal); nothing but the trailer's own reads may
// decide that the image cannot be read. Current glibc restores the number after that
// check, so here the run guards the outcome. Every other test sends standard output to a
// file.
TEST(Conversion, StandardOutputToDevNull) {
    ScratchDir dir;
    Place(dir, "disc.cdi", Image(kVersion3, {{{Track(2, 1, 150, 200)}}}));

    const RunResult run = RunProgram("/bin/sh", {"-c", "exec \"$0\" disc.cdi >/dev/null", QuillonPath()}, dir.Path());

    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(ReadNrg(Read(dir, "disc.nrg")).valid);
}

// A rejected trailer or session count ends the run before anything is created.
TEST(Conversion, RejectedImageLeavesTheDestinationAlone) {
    ImageLayout badVersion = Image(0x80000007, {{{Track(1, 0, 0, 4)}}});
    ImageLayout noHeader = Image(kVersion3, {{{Track(1, 0, 0, 4)}}});
    noHeader.headerOffset = 0;
    ImageLayout noSessions = Image(kVersion2, {{{Track(1, 0, 0, 4)}}});
    noSessions.sessionCount = 0;
    for (const ImageLayout& layout : {badVersion, noHeader, noSessions}) {
        ScratchDir dir;
        Place(dir, "disc.cdi", layout);
        const Bytes precious = Hex("\"an earlier conversion\"");
        WriteFile(dir.File("disc.nrg"), precious);

        const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());

        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Read(dir, "disc.nrg"), precious);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"disc.cdi", "disc.nrg"}));
    }
}

// A track whose stored data would run past the end of the image stops the run after its
// track line; the line shows the descriptor's numbers unsigned, however large. The image
// begun is removed, and nothing but the staging files is left.
struct BeyondTheEndCase {
    const char* name;
    std::vector<SessionLayout> sessions;
    std::string lastTrackLine;
};

void PrintTo(const BeyondTheEndCase& c, std::ostream* os) {
    *os << c.name;
}

class DataBeyondTheEnd : public testing::TestWithParam<BeyondTheEndCase> {};

TEST_P(DataBeyondTheEnd, StopsBeforeTheTrack) {
    ScratchDir dir;
    Place(dir, "disc.cdi", Image(kVersion3, GetParam().sessions));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());

    EXPECT_TRUE(EndsWith(run.out, GetParam().lastTrackLine)) << run.out;
    EXPECT_EQ(run.err, "Bad format: Track data lies beyond the end of the image\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"disc.cdi", kCueStage, kDaoStage}));
}

TrackLayout Stored(TrackLayout track, std::uint32_t storedSectors) {
    track.storedSectors = storedSectors;
    return track;
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, DataBeyondTheEnd,
    testing::Values(BeyondTheEndCase{"FirstSession",
                                     {{{Track(0, 2, 0, 10), Stored(Track(1, 0, 0, 100), 10)}}},
                                     "\n" + kErase + TrackLine(2, 1, 2048, 100, 10)},
                    BeyondTheEndCase{"LaterSession",
                                     {{{Track(0, 2, 0, 10)}}, {{Stored(Track(2, 1, 0, 3000000000u), 4)}}},
                                     SessionLine(2, 1) + TrackLine(2, 2, 2336, 3000000000u, 11260)}),
    [](const testing::TestParamInfo<BeyondTheEndCase>& info) { return std::string(info.param.name); });

// Addresses with the top bit set are large sector numbers, in the track line and in the
// header alike.
TEST(Conversion, StartAddressPrintedUnsigned) {
    ScratchDir dir;
    TrackLayout first = Track(0, 2, 0, 10);
    first.startLba = 0xFFFFFFF0;
    TrackLayout later = Track(2, 1, 0, 10);
    later.startLba = 0xFFFFFFF0;
    Place(dir, "disc.cdi", Image(kVersion3, {{{first}}, {{later}}}));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, TrackLine(1, 0, 2352, 10, 4294967280u))) << run.out;
    EXPECT_TRUE(Contains(run.out, TrackLine(2, 2, 2336, 10, 4294967280u))) << run.out;
    const NrgImage nrg = ReadNrg(Read(dir, "disc.nrg"));
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(EtnfField(nrg, 0, 3), 0xFFFFFFF0u);
}

// A first-session track whose end lies beyond 4 GiB cannot be described in "DAOI",
// whose offsets are 32 bits wide; the run stops rather than write a wrapped offset.
TEST(Conversion, OffsetBeyondFourGibibytes) {
    ScratchDir dir;
    Place(dir, "disc.cdi", Image(kVersion3, {{{Stored(Track(1, 0, 0, 0xFFFFFFF0), 4)}}}));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());

    EXPECT_TRUE(EndsWith(run.out, SessionLine(1, 1) + TrackLine(1, 1, 2048, 4294967280u, 0))) << run.out;
    EXPECT_EQ(run.err, "Image too large for NRG format\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"disc.cdi", kCueStage, kDaoStage}));
}

// A lead-out past the last 32-bit sector has no address in the cue sheet: the run stops
// once the first session is copied, as it does for an offset past 4 GiB, rather than
// write the lead-out at 00:00:00.
TEST(Conversion, LeadOutBeyondThirtyTwoBits) {
    ScratchDir dir;
    TrackLayout last = Track(0, 2, 0, 10);
    last.startLba = 0xFFFFFFF8;  // the lead-out at 0x100000002
    Place(dir, "disc.cdi", Image(kVersion3, {{{last}}}));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());

    EXPECT_EQ(run.out, kBanner + Searching("disc.cdi") + kOpening + VersionLine(3) + kAnalyzing + SessionsFound(1) +
                           kCreating + SessionLine(1, 1) + TrackLine(1, 0, 2352, 10, 4294967288u) + "\n" + kErase);
    EXPECT_EQ(run.err, "Unsupported format: Sector address beyond 32 bits\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"disc.cdi", kCueStage, kDaoStage}));
}

// "DAOI" offsets are positions in the destination: after a skipped truncated track they
// still point at the next track's own bytes.
TEST(Conversion, DaoOffsetsAfterTruncatedTrack) {
    ScratchDir dir;
    TrackLayout truncated = Track(1, 0, 2, 10);
    truncated.totalLength = 5;
    const BuiltImage cdi = Place(dir, "disc.cdi", Image(kVersion3, {{{truncated, Track(0, 2, 3, 20)}}}));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;

    const Bytes nrgBytes = Read(dir, "disc.nrg");
    const NrgImage nrg = ReadNrg(nrgBytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(DaoField(nrg, 1, kDaoIndex0), 0u);
    EXPECT_EQ(DaoField(nrg, 1, kDaoIndex1), 3u * 2352);
    EXPECT_EQ(DaoField(nrg, 1, kDaoEnd), 23u * 2352);
    EXPECT_EQ(nrg.firstChunkOffset, 23u * 2352);
    const std::uint64_t second = cdi.trackDataOffsets[1];
    EXPECT_TRUE(Slice(nrgBytes, 0, 23 * 2352) == Slice(cdi.bytes, second, 23 * 2352));
}

// "ETNF" offsets are positions in the destination: a later-session data track before
// the described one lost its pregap and run-out on the way.
TEST(Conversion, EtnfOffsetsAfterShortenedDataTrack) {
    ScratchDir dir;
    const BuiltImage cdi = Place(
        dir, "disc.cdi", Image(kVersion3, {{{Track(0, 2, 0, 10)}}, {{Track(2, 1, 4, 10)}}, {{Track(1, 0, 4, 12)}}}));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;

    const Bytes nrgBytes = Read(dir, "disc.nrg");
    const NrgImage nrg = ReadNrg(nrgBytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    const std::uint32_t second = 10 * 2352;
    const std::uint32_t third = second + 8 * 2336;
    EXPECT_EQ(EtnfField(nrg, 0, 0), second);
    EXPECT_EQ(EtnfField(nrg, 0, 1), 8u * 2336);
    EXPECT_EQ(EtnfField(nrg, 1, 0), third);
    EXPECT_EQ(EtnfField(nrg, 1, 1), 10u * 2048);
    EXPECT_EQ(nrg.firstChunkOffset, third + 10 * 2048);
    EXPECT_TRUE(Slice(nrgBytes, second, 8 * 2336) == Slice(cdi.bytes, cdi.trackDataOffsets[1] + 4 * 2336, 8 * 2336));
    EXPECT_TRUE(Slice(nrgBytes, third, 10 * 2048) == Slice(cdi.bytes, cdi.trackDataOffsets[2] + 4 * 2048, 10 * 2048));
}

// Track 1's index 1 lies after its own pregap, whatever its sector size.
struct FirstIndexCase {
    std::uint32_t mode;
    std::uint32_t sizeCode;
    std::uint32_t pregap;
    std::uint32_t index1;
};

std::string KindName(std::uint32_t mode, std::uint32_t sizeCode) {
    static const char* const kModes[] = {"Audio", "Mode1", "Mode2"};
    static const char* const kSizes[] = {"2048", "2336", "2352", "2368", "2448"};
    return std::string(kModes[mode]) + "Of" + kSizes[sizeCode];
}

void PrintTo(const FirstIndexCase& c, std::ostream* os) {
    *os << KindName(c.mode, c.sizeCode) << " pregap " << c.pregap;
}

class FirstTrackIndex1 : public testing::TestWithParam<FirstIndexCase> {};

TEST_P(FirstTrackIndex1, PointsAtTheTracksFirstSector) {
    const FirstIndexCase& c = GetParam();
    ScratchDir dir;
    const BuiltImage cdi = Place(dir, "disc.cdi", Image(kVersion3, {{{Track(c.mode, c.sizeCode, c.pregap, 20)}}}));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;

    const Bytes nrgBytes = Read(dir, "disc.nrg");
    const NrgImage nrg = ReadNrg(nrgBytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(DaoField(nrg, 0, kDaoIndex1), c.index1);
    EXPECT_EQ(Slice(nrgBytes, c.index1, 64), Slice(cdi.bytes, c.index1, 64));
    EXPECT_EQ(nrgBytes[c.index1], PatternByte(0, c.pregap, 0));
}

INSTANTIATE_TEST_SUITE_P(Conversion, FirstTrackIndex1,
                         testing::Values(FirstIndexCase{0, 2, 150, 352800}, FirstIndexCase{1, 0, 150, 307200},
                                         FirstIndexCase{0, 2, 0, 0}, FirstIndexCase{2, 1, 75, 175200}));

// The NRG mode code tells a reader the sector size of a data track; it follows the
// track's mode and size in "DAOI" (first byte of four) and in "ETNF" (a 32-bit word).
struct ModeCodeCase {
    std::uint32_t mode;
    std::uint32_t sizeCode;
    std::uint8_t code;
};

void PrintTo(const ModeCodeCase& c, std::ostream* os) {
    *os << KindName(c.mode, c.sizeCode);
}

class ModeCodes : public testing::TestWithParam<ModeCodeCase> {};

TEST_P(ModeCodes, InDaoAndEtnf) {
    const ModeCodeCase& c = GetParam();
    ScratchDir dir;
    const TrackLayout track = Track(c.mode, c.sizeCode, 2, 10);
    Place(dir, "disc.cdi", Image(kVersion3, {{{track}}, {{track}}}));

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;

    const NrgImage nrg = ReadNrg(Read(dir, "disc.nrg"));
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(Slice(Chunk(nrg, "DAOI").body, 22 + 14, 4), (Bytes{c.code, 0x00, 0x00, 0x01}));
    EXPECT_EQ(EtnfField(nrg, 0, 2), c.code);
}

INSTANTIATE_TEST_SUITE_P(Conversion, ModeCodes,
                         testing::Values(ModeCodeCase{0, 2, 7}, ModeCodeCase{0, 0, 7}, ModeCodeCase{1, 0, 0},
                                         ModeCodeCase{2, 1, 3}, ModeCodeCase{1, 2, 5}, ModeCodeCase{2, 2, 6},
                                         ModeCodeCase{2, 0, 2}, ModeCodeCase{1, 1, 3},
                                         // Whole sectors with subchannel, written in 2448 bytes
                                         // whether stored with all of it or with Q alone.
                                         ModeCodeCase{0, 4, 0x10}, ModeCodeCase{1, 4, 0x0F}, ModeCodeCase{2, 4, 0x11},
                                         ModeCodeCase{0, 3, 0x10}, ModeCodeCase{1, 3, 0x0F}, ModeCodeCase{2, 3, 0x11}),
                         [](const testing::TestParamInfo<ModeCodeCase>& info) {
                             return KindName(info.param.mode, info.param.sizeCode);
                         });

}  // namespace
