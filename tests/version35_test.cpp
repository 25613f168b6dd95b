// Version 3.5 images, converted by the real program, each in a scratch folder of its own.
// A v3.5 image must come out exactly as the same tracks in a v3 image do; anything that
// only carries the v3.5 trailer word but does not walk as a v3.5 header must be turned
// away as before, without a file being made.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/nrg_reader.h"
#include "support/scratch.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using fixture::BuildCdi;
using fixture::BuiltImage;
using fixture::Image;
using fixture::ImageLayout;
using fixture::SessionLayout;
using fixture::Track;
using fixture::TrackLayout;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kOpening =
    "Quillon/DAO 0.9 beta3\n\n"
    "Searching file: 'disc.cdi'\n"
    "Found image file. Opening...\n";

// Everything one run leaves behind.
struct Outcome {
    fixture::RunResult run;
    std::vector<std::string> files;  // names in the scratch folder, sorted
    Bytes nrg;
    Bytes cueStage;
    Bytes daoStage;
};

Outcome Convert(const Bytes& cdi) {
    fixture::ScratchDir dir;
    fixture::WriteFile(dir.File("disc.cdi"), cdi);
    Outcome outcome;
    outcome.run = fixture::RunQuillon({"disc.cdi"}, dir.Path());
    outcome.files = dir.Names();
    const auto readIfThere = [&](const char* name, Bytes& into) {
        if (dir.Exists(name)) into = fixture::ReadFile(dir.File(name));
    };
    readIfThere("disc.nrg", outcome.nrg);
    readIfThere("nerohdr1.tmp", outcome.cueStage);
    readIfThere("nerohdr2.tmp", outcome.daoStage);
    return outcome;
}

void PutLe16(Bytes& bytes, std::uint64_t at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i)
        bytes.at(static_cast<std::size_t>(at) + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLe32(Bytes& bytes, std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(static_cast<std::size_t>(at) + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The trailer's two words: the version, then the header word.
void SetTrailer(Bytes& bytes, std::uint32_t version, std::uint32_t headerWord) {
    PutLe32(bytes, bytes.size() - 8, version);
    PutLe32(bytes, bytes.size() - 4, headerWord);
}

std::uint32_t HeaderWord(const Bytes& bytes) {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) word = word << 8 | bytes.at(bytes.size() - 4 + static_cast<std::size_t>(i));
    return word;
}

// ------------------------------------------------------------------ same bytes as v3

struct Disc {
    const char* name;
    std::vector<SessionLayout> sessions;
};

// The usual shapes: a game disc's audio session and data session, two data sessions,
// and one session of several tracks so that a misplaced descriptor end shows at once.
std::vector<Disc> Discs() {
    TrackLayout data = Track(2, 1, 150, 30);
    data.startLba = 11400;
    // Stored sectors for fewer than its pregap and track proper, whatever parts the
    // track proper has: skipped, and said so with the parts' sum.
    TrackLayout truncated = Track(1, 0, 2, 20);
    truncated.totalLength = 15;
    return {
        {"audio plus data", {{{Track(0, 2, 150, 40)}}, {{data}}}},
        {"data plus data", {{{Track(1, 0, 150, 40)}}, {{data}}}},
        {"one session", {{{Track(0, 2, 150, 20), Track(0, 2, 0, 25), Track(1, 2, 2, 20)}}}},
        {"truncated track", {{{Track(0, 2, 150, 20), truncated}}}},
    };
}

// What real v3.5 images add to their descriptors, applied to every track.
struct Additions {
    const char* name;
    bool capacityBlock = false;
    std::vector<std::uint32_t> extraIndexes = {};
    std::uint32_t cdTextBlocks = 0;
    bool tailBlock = false;
    std::uint8_t nameLength = 0;
};

void PrintTo(const Additions& additions, std::ostream* out) {
    *out << additions.name;
}

class Version35Conversion : public testing::TestWithParam<Additions> {};

// A v3.5 track of several index parts is the v3 track whose length is their sum.
TEST_P(Version35Conversion, WritesTheSameImageAsVersion3) {
    const Additions& add = GetParam();
    for (Disc disc : Discs()) {
        SCOPED_TRACE(disc.name);
        std::vector<SessionLayout> asVersion3 = disc.sessions;
        for (std::size_t s = 0; s < disc.sessions.size(); ++s) {
            for (std::size_t i = 0; i < disc.sessions[s].tracks.size(); ++i) {
                TrackLayout& t = disc.sessions[s].tracks[i];
                t.capacityBlock = add.capacityBlock;
                t.extraIndexes = add.extraIndexes;
                t.cdTextBlocks = add.cdTextBlocks;
                t.tailBlock = add.tailBlock;
                t.nameLength = add.nameLength;
                TrackLayout& v3 = asVersion3[s].tracks[i];
                v3.nameLength = add.nameLength;
                for (const std::uint32_t part : add.extraIndexes) v3.trackLength += part;
            }
        }
        const Outcome v3 = Convert(BuildCdi(Image(fixture::kVersion3, asVersion3)).bytes);
        const Outcome v35 = Convert(BuildCdi(Image(fixture::kVersion35, disc.sessions)).bytes);

        ASSERT_EQ(v3.run.status, 0) << v3.run.out << v3.run.err;
        ASSERT_TRUE(fixture::ReadNrg(v3.nrg).valid);
        std::string expectedOut = v3.run.out;
        const std::string v3Line = "This is a v3 image\n";
        ASSERT_NE(expectedOut.find(v3Line), std::string::npos);
        expectedOut.replace(expectedOut.find(v3Line), v3Line.size(), "This is a v3.5 image\n");

        EXPECT_EQ(v35.run.status, 0);
        EXPECT_EQ(v35.run.out, expectedOut);
        EXPECT_EQ(v35.run.err, v3.run.err);
        EXPECT_EQ(v35.files, v3.files);
        EXPECT_TRUE(v35.nrg == v3.nrg) << "the NRG images differ";
        EXPECT_TRUE(v35.cueStage == v3.cueStage) << "the cue sheet stages differ";
        EXPECT_TRUE(v35.daoStage == v3.daoStage) << "the disc-at-once stages differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Version35, Version35Conversion,
                         testing::Values(Additions{.name = "Plain"},
                                         Additions{.name = "CapacityBlock", .capacityBlock = true},
                                         // Indices 2 and 3 are parts of the track proper, not passed over.
                                         Additions{.name = "ExtraIndexes", .extraIndexes = {7, 160}},
                                         // The builder makes one field of every block longer than 127 bytes.
                                         Additions{.name = "CdText", .cdTextBlocks = 3},
                                         Additions{.name = "TailBlock", .tailBlock = true},
                                         Additions{.name = "EverythingWithLongNames",
                                                   .capacityBlock = true,
                                                   .extraIndexes = {5},
                                                   .cdTextBlocks = 2,
                                                   .tailBlock = true,
                                                   .nameLength = 255}),
                         [](const testing::TestParamInfo<Additions>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ refused values

// The pre-walk settles the layout only. A v3.5 image whose values the conversion cannot
// take is refused by the conversion, with its own text, like a v2 or v3 image.
struct ValueCase {
    const char* name;
    std::function<void(ImageLayout&)> change;
    std::string outAfterVersionLine;
    std::string message;
};

void PrintTo(const ValueCase& valueCase, std::ostream* out) {
    *out << valueCase.name;
}

class Version35Values : public testing::TestWithParam<ValueCase> {};

TEST_P(Version35Values, AreRefusedByTheConversion) {
    ImageLayout layout = Image(fixture::kVersion35, {{{Track(1, 0, 2, 10)}}});
    GetParam().change(layout);
    const Outcome outcome = Convert(BuildCdi(layout).bytes);
    EXPECT_EQ(outcome.run.status, 1);
    EXPECT_EQ(outcome.run.out, std::string(kOpening) + "This is a v3.5 image\n" + GetParam().outAfterVersionLine);
    EXPECT_EQ(outcome.run.err, GetParam().message + "\n");
}

const std::string kUpToTrackLine =
    "\nAnalyzing image...\n"
    "Found 1 session(s)\n"
    "Creating NRG file...\n"
    "\nSession 1 has 1 track(s)\n";

INSTANTIATE_TEST_SUITE_P(
    Version35, Version35Values,
    testing::Values(ValueCase{"NoIndexes", [](ImageLayout& l) { l.sessions[0].tracks[0].indexCount = 0; },
                              kUpToTrackLine, "Unsupported format: Track index table not supported"},
                    ValueCase{"OnlyThePregapIndex", [](ImageLayout& l) { l.sessions[0].tracks[0].indexCount = 1; },
                              kUpToTrackLine, "Unsupported format: Track index table not supported"},
                    // 10 + 0xFFFFFFF6 sectors: a track length that needs 33 bits.
                    ValueCase{"TrackPartsBeyond32Bits",
                              [](ImageLayout& l) { l.sessions[0].tracks[0].extraIndexes = {0xFFFFFFF6}; },
                              kUpToTrackLine, "Unsupported format: Track index table not supported"},
                    // The sector size is tested before the mode, as in v2 and v3.
                    ValueCase{"SectorSizeCodeAndModeBoth",
                              [](ImageLayout& l) {
                                  l.sessions[0].tracks[0].sectorSizeCode = 5;
                                  l.sessions[0].tracks[0].mode = 7;
                              },
                              kUpToTrackLine, "Unsupported sector size"},
                    ValueCase{"Mode", [](ImageLayout& l) { l.sessions[0].tracks[0].mode = 3; }, kUpToTrackLine,
                              "Unsupported format: Track mode not supported"},
                    ValueCase{"NoSessions", [](ImageLayout& l) { l.sessionCount = 0; }, "\nAnalyzing image...\n",
                              "Bad format: Could not find header"}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ not a v3.5 header

// A valid two-session v3.5 image: a Mode1 track, then an audio and a Mode2 track.
BuiltImage GoodImage(const std::function<void(ImageLayout&)>& change = nullptr) {
    ImageLayout layout =
        Image(fixture::kVersion35, {{{Track(1, 0, 2, 10)}}, {{Track(0, 2, 0, 5), Track(2, 1, 2, 10)}}});
    if (change) change(layout);
    return BuildCdi(layout);
}

// The header cut off `keep` bytes after its start, followed by a trailer that counts
// the shortened header correctly.
Bytes CutHeader(std::uint64_t keep) {
    const BuiltImage image = GoodImage();
    Bytes bytes(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(image.headerOffset + keep));
    bytes.resize(bytes.size() + 8);
    SetTrailer(bytes, fixture::kVersion35, static_cast<std::uint32_t>(keep + 8));
    return bytes;
}

struct Refusal {
    const char* name;
    std::function<Bytes()> image;
    std::string message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class Version35Refusal : public testing::TestWithParam<Refusal> {};

TEST_P(Version35Refusal, EndsBeforeAnyFileIsMade) {
    const Outcome outcome = Convert(GetParam().image());
    EXPECT_EQ(outcome.run.status, 1);
    EXPECT_EQ(outcome.run.out, kOpening);
    EXPECT_EQ(outcome.run.err, GetParam().message + "\n");
    EXPECT_EQ(outcome.files, std::vector<std::string>{"disc.cdi"});
}

const std::string kUnsupported = "Unsupported image version";

// Offsets within the first descriptor of GoodImage(): no name, the capacity block, two
// indexes, so the index count is at 56 and the CD-Text count at 66.
constexpr std::uint64_t kIndexCountAt = 56;
constexpr std::uint64_t kCdTextCountAt = 66;

INSTANTIATE_TEST_SUITE_P(
    Version35, Version35Refusal,
    testing::Values(
        // The order of the trailer's tests holds for v3.5 too.
        Refusal{"HeaderWordZero",
                [] {
                    Bytes b = GoodImage().bytes;
                    SetTrailer(b, fixture::kVersion35, 0);
                    return b;
                },
                "Bad image format"},
        Refusal{"HeaderBeforeTheFile",
                [] {
                    Bytes b = GoodImage().bytes;
                    SetTrailer(b, fixture::kVersion35, static_cast<std::uint32_t>(b.size() + 1));
                    return b;
                },
                kUnsupported},
        Refusal{"HeaderInTheTrailer",
                [] {
                    Bytes b = GoodImage().bytes;
                    SetTrailer(b, fixture::kVersion35, 9);  // the count's second byte is the trailer's
                    return b;
                },
                kUnsupported},
        Refusal{"HeaderOneByteEarly",
                [] {
                    Bytes b = GoodImage().bytes;
                    SetTrailer(b, fixture::kVersion35, HeaderWord(b) + 1);
                    return b;
                },
                kUnsupported},
        Refusal{"HeaderOneByteLate",
                [] {
                    Bytes b = GoodImage().bytes;
                    SetTrailer(b, fixture::kVersion35, HeaderWord(b) - 1);
                    return b;
                },
                kUnsupported},
        // The header word of v3 is a position, not a length.
        Refusal{"Version3ImageWithTheVersion35Word",
                [] {
                    Bytes b = BuildCdi(Image(fixture::kVersion3, {{{Track(1, 0, 2, 10)}}})).bytes;
                    SetTrailer(b, fixture::kVersion35, HeaderWord(b));
                    return b;
                },
                kUnsupported},
        Refusal{"FirstStartMarkBroken",
                [] { return GoodImage([](ImageLayout& l) { l.sessions[1].tracks[1].breakFirstMark = true; }).bytes; },
                kUnsupported},
        Refusal{"SecondStartMarkBroken",
                [] { return GoodImage([](ImageLayout& l) { l.sessions[0].tracks[0].breakSecondMark = true; }).bytes; },
                kUnsupported},
        Refusal{"HeaderCutInTheFirstDescriptor", [] { return CutHeader(2 + 6 + 30); }, kUnsupported},
        Refusal{"HeaderCutBeforeTheLastTail",
                [] {
                    // Everything up to the last descriptor's tail word, one byte short.
                    const BuiltImage image = GoodImage();
                    return CutHeader(image.descriptorOffsets.back() - image.headerOffset + 158 - 9 + 4);
                },
                kUnsupported},
        // Hostile counts: the walk runs into the trailer and stops there.
        Refusal{"SessionCountTooLarge", [] { return GoodImage([](ImageLayout& l) { l.sessionCount = 0xFFFF; }).bytes; },
                kUnsupported},
        Refusal{"TrackCountTooLarge",
                [] {
                    const BuiltImage image = GoodImage();
                    Bytes b = image.bytes;
                    PutLe16(b, image.headerOffset + 2, 0xFFFF);
                    return b;
                },
                kUnsupported},
        Refusal{"IndexCountTooLarge",
                [] {
                    const BuiltImage image = GoodImage();
                    Bytes b = image.bytes;
                    PutLe16(b, image.descriptorOffsets[0] + kIndexCountAt, 0xFFFF);
                    return b;
                },
                kUnsupported},
        Refusal{"CdTextCountTooLarge",
                [] {
                    const BuiltImage image = GoodImage();
                    Bytes b = image.bytes;
                    PutLe32(b, image.descriptorOffsets[0] + kCdTextCountAt, 0xFFFFFFFF);
                    return b;
                },
                kUnsupported}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ v2 and v3 untouched

// v2 and v3 keep their fixed offsets: skipped bytes that would mean a capacity block, an
// odd index table, CD-Text or a tail block in v3.5 change nothing there.
TEST(Version35Layout, LeavesVersion2And3Alone) {
    for (const std::uint32_t version : {fixture::kVersion2, fixture::kVersion3}) {
        SCOPED_TRACE(version == fixture::kVersion2 ? "v2" : "v3");
        TrackLayout first = Track(0, 2, 150, 20);
        first.nameLength = 3;
        const BuiltImage image = BuildCdi(Image(version, {{{first, Track(1, 0, 2, 10)}}, {{Track(2, 1, 2, 10)}}}));
        Bytes lookalike = image.bytes;
        for (std::size_t i = 0; i < image.descriptorOffsets.size(); ++i) {
            const std::uint64_t at = image.descriptorOffsets[i];
            const std::uint64_t n = image.bytes.at(static_cast<std::size_t>(at) + 24);
            PutLe32(lookalike, at + n + 44, 0x80000000);
            PutLe16(lookalike, at + n + 48, i == 0 ? 0 : 0xFFFF);
            PutLe32(lookalike, at + n + 58, 0xFFFFFFFF);
            if (version == fixture::kVersion3) PutLe32(lookalike, at + n + 142, 0xFFFFFFFF);
        }
        ASSERT_NE(lookalike, image.bytes);
        const Outcome plain = Convert(image.bytes);
        const Outcome patched = Convert(lookalike);
        ASSERT_EQ(plain.run.status, 0) << plain.run.out << plain.run.err;
        EXPECT_EQ(patched.run.status, 0);
        EXPECT_EQ(patched.run.out, plain.run.out);
        EXPECT_EQ(patched.run.err, plain.run.err);
        EXPECT_TRUE(patched.nrg == plain.nrg) << "the NRG images differ";
        EXPECT_TRUE(patched.cueStage == plain.cueStage);
        EXPECT_TRUE(patched.daoStage == plain.daoStage);
    }
}

}  // namespace
