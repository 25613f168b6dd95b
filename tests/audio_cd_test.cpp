// What makes an audio CD one, through whole conversions with the built program: each
// track's flags in both of its cue entries, each track's ISRC in its "DAOI" entry, the
// disc's catalogue number (MCN) in the head of "DAOI" and its CD-Text in "CDTX" right
// after it. Each row says what the NRG carries, read back chunk by chunk, and what is
// left out with its warning; the transcript and the exit status are those of the same
// image without any of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cd_text_builder.h"
#include "support/cdi_builder.h"
#include "support/nrg_reader.h"
#include "support/scratch.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using namespace fixture;

const NrgChunk& Chunk(const NrgImage& nrg, const std::string& tag) {
    for (const NrgChunk& chunk : nrg.chunks) {
        if (chunk.tag == tag) return chunk;
    }
    throw std::runtime_error("no chunk " + tag);
}

std::vector<std::string> Tags(const NrgImage& nrg) {
    std::vector<std::string> tags;
    for (const NrgChunk& chunk : nrg.chunks) tags.push_back(chunk.tag);
    return tags;
}

Bytes Zeros(std::size_t count) {
    return Bytes(count, 0);
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TrackLayout Audio(std::uint32_t control, const std::string& isrc = "", std::uint32_t isrcValid = 0) {
    TrackLayout track = Track(0, 2, 150, 20);
    track.control = control;
    track.isrc = isrc;
    track.isrcValid = isrcValid;
    return track;
}

TrackLayout Data(std::uint32_t mode, std::uint32_t control, const std::string& isrc = "", std::uint32_t isrcValid = 0) {
    TrackLayout track = Audio(control, isrc, isrcValid);
    track.mode = mode;
    track.sectorSizeCode = 1;
    return track;
}

ImageLayout Disc(std::uint32_t version, std::vector<SessionLayout> sessions, const std::string& mcn = "",
                 std::uint32_t mcnValid = 0, Bytes cdText = {}) {
    ImageLayout image = Image(version, std::move(sessions));
    image.mcn = mcn;
    image.mcnValid = mcnValid;
    image.cdText = std::move(cdText);
    return image;
}

// The same image without flags, codes or CD-Text.
ImageLayout Plain(ImageLayout image) {
    for (SessionLayout& session : image.sessions) {
        for (TrackLayout& track : session.tracks) {
            track.control.reset();
            track.isrc.clear();
            track.isrcValid = 0;
        }
    }
    image.mcn.clear();
    image.mcnValid = 0;
    image.cdText.clear();
    return image;
}

CdTextContent Album(std::size_t tracks, int blocks = 1) {
    CdTextContent content;
    content.album = "Harbour Lights";
    content.performer = "The Quillon Quartet";
    for (std::size_t t = 1; t <= tracks; ++t) {
        content.titles.push_back("Song number " + std::to_string(t));
        content.performers.push_back("Player " + std::to_string(t));
    }
    content.blocks = blocks;
    return content;
}

// A pack's CRC spoilt: its last byte flipped.
Bytes BadCrc(Bytes packs, std::size_t pack) {
    packs.at(18 * pack - 1) ^= 0x01;
    return packs;
}

const std::string kIsrc1 = "GBAYE6700012", kIsrc2 = "USQ1A2400123", kMcn = "0724383528629";

struct AudioCdCase {
    const char* name;
    ImageLayout image;
    // The control byte of each first-session track's cue entries.
    std::vector<std::uint8_t> controls;
    // The 12 bytes of each first-session track's "DAOI" entry, empty: all zero.
    std::vector<std::string> isrcs;
    std::string mcn;  // the 13 bytes of the "DAOI" head, empty: all zero
    std::optional<Bytes> cdText;
    std::vector<std::string> tags;
    std::string err;
};

class AudioCdTest : public testing::TestWithParam<AudioCdCase> {};

TEST_P(AudioCdTest, CarriesEachItemOrLeavesItOutWithItsWarning) {
    const AudioCdCase& c = GetParam();
    ScratchDir dir;
    WriteFile(dir.File("disc.cdi"), BuildCdi(c.image).bytes);
    ScratchDir plainDir;
    WriteFile(plainDir.File("disc.cdi"), BuildCdi(Plain(c.image)).bytes);

    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    const RunResult plain = RunQuillon({"disc.cdi"}, plainDir.Path());

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(plain.err, "");
    const Bytes bytes = ReadFile(dir.File("disc.nrg"));
    const NrgImage nrg = ReadNrg(bytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(Tags(nrg), c.tags);
    // The data area is what it is without any of it.
    const NrgImage plainNrg = ReadNrg(ReadFile(plainDir.File("disc.nrg")));
    EXPECT_EQ(nrg.firstChunkOffset, plainNrg.firstChunkOffset);
    EXPECT_EQ(Slice(bytes, 0, nrg.firstChunkOffset),
              Slice(ReadFile(plainDir.File("disc.nrg")), 0, nrg.firstChunkOffset));

    if (!c.controls.empty()) {
        const Bytes& cues = Chunk(nrg, "CUES").body;
        ASSERT_EQ(cues.size(), 16 * (c.controls.size() + 1));
        const std::uint8_t firstLead = c.image.sessions.at(0).tracks.front().mode == 0 ? 0x01 : 0x41;
        const std::uint8_t lastLead = c.image.sessions.at(0).tracks.back().mode == 0 ? 0x01 : 0x41;
        EXPECT_EQ(cues.at(0), firstLead) << "the lead-in";
        for (std::size_t t = 0; t < c.controls.size(); ++t) {
            SCOPED_TRACE("track " + std::to_string(t + 1));
            EXPECT_EQ(cues.at(8 + 16 * t), c.controls[t]) << "index 0";
            EXPECT_EQ(cues.at(16 + 16 * t), c.controls[t]) << "index 1";
        }
        EXPECT_EQ(cues.at(cues.size() - 8), lastLead) << "the lead-out";

        const Bytes& dao = Chunk(nrg, "DAOI").body;
        ASSERT_EQ(dao.size(), 22 + 30 * c.isrcs.size());
        EXPECT_EQ(Slice(dao, 4, 13), c.mcn.empty() ? Zeros(13) : Text(c.mcn)) << "the MCN";
        EXPECT_EQ(Slice(dao, 17, 3), (Bytes{0x00, 0x20, 0x00}));
        for (std::size_t t = 0; t < c.isrcs.size(); ++t) {
            SCOPED_TRACE("track " + std::to_string(t + 1));
            EXPECT_EQ(Slice(dao, 22 + 30 * t, 12), c.isrcs[t].empty() ? Zeros(12) : Text(c.isrcs[t]));
            // The sector size is 16 bits behind the ISRC.
            const Bytes& plainDao = Chunk(plainNrg, "DAOI").body;
            EXPECT_EQ(Slice(dao, 22 + 30 * t + 12, 18), Slice(plainDao, 22 + 30 * t + 12, 18));
        }
    }
    if (c.cdText) {
        EXPECT_EQ(Chunk(nrg, "CDTX").body, *c.cdText);
    }
}

const std::vector<std::string> kOneSession = {"CUES", "DAOI", "SINF", "END!"};
const std::vector<std::string> kWithCdText = {"CUES", "DAOI", "CDTX", "SINF", "END!"};

std::string Warning(const std::string& text) {
    return "Warning: " + text + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Items, AudioCdTest,
    testing::Values(
        // Audio keeps pre-emphasis, copy permitted and four channels; a data track always
        // shows its data bit and keeps bits 0 and 1; a word above 0x0F is no flags.
        AudioCdCase{"FlagsOnAudioAndDataV2",
                    Disc(kVersion2, {{{Audio(0x01), Audio(0x0F), Data(1, 0x0B), Data(2, 0x00), Audio(0x13)}}}),
                    {0x11, 0xB1, 0x71, 0x41, 0x01},
                    {"", "", "", "", ""},
                    "",
                    std::nullopt,
                    kOneSession,
                    ""},
        AudioCdCase{"IsrcsV3",
                    Disc(kVersion3, {{{Audio(0x02, kIsrc1, 1), Audio(0x00, kIsrc2, 0), Data(1, 0x04, kIsrc2, 7)}}}),
                    {0x21, 0x01, 0x41},
                    {kIsrc1, "", kIsrc2},
                    "",
                    std::nullopt,
                    kOneSession,
                    ""},
        // Lower case, a letter in the year, a short code: the valid word alone is not
        // enough.
        AudioCdCase{"IsrcsOfTheWrongFormV3",
                    Disc(kVersion3, {{{Audio(0, "gbaye6700012", 1), Audio(0, "GBAYE67A0012", 1),
                                       Audio(0, "GBAYE670001", 1), Audio(0, "GB-YE6700012", 1)}}}),
                    {0x01, 0x01, 0x01, 0x01},
                    {"", "", "", ""},
                    "",
                    std::nullopt,
                    kOneSession,
                    Warning("ISRC of track 1 not carried: not a valid ISRC") +
                        Warning("ISRC of track 2 not carried: not a valid ISRC") +
                        Warning("ISRC of track 3 not carried: not a valid ISRC") +
                        Warning("ISRC of track 4 not carried: not a valid ISRC")},
        AudioCdCase{"AllFourOnAOneTrackDiscV35",
                    Disc(kVersion35, {{{Audio(0x03, kIsrc1, 1)}}}, kMcn, 1, EncodeCdText(Album(1))),
                    {0x31},
                    {kIsrc1},
                    kMcn,
                    EncodeCdText(Album(1)),
                    kWithCdText,
                    ""},
        AudioCdCase{"CdTextOfTwoBlocksV35",
                    Disc(kVersion35, {{{Audio(0x02), Audio(0x02), Audio(0x02)}}}, "", 0, EncodeCdText(Album(3, 2))),
                    {0x21, 0x21, 0x21},
                    {"", "", ""},
                    "",
                    EncodeCdText(Album(3, 2)),
                    kWithCdText,
                    ""},
        // Each left out, in the order its item would be written.
        AudioCdCase{"EachLeftOutInTheOrderOfTheChunksV35",
                    Disc(kVersion35, {{{Audio(0x02, kIsrc1, 1), Audio(0x02, "XX", 1)}}}, "072438352862X", 1,
                         BadCrc(EncodeCdText(Album(2)), 2)),
                    {0x21, 0x21},
                    {kIsrc1, ""},
                    "",
                    std::nullopt,
                    kOneSession,
                    Warning("MCN not carried: not 13 digits") +
                        Warning("ISRC of track 2 not carried: not a valid ISRC") +
                        Warning("CD-Text not carried: pack 2 has a bad CRC")},
        AudioCdCase{"CdTextCutShortV35",
                    Disc(kVersion35, {{{Audio(0)}}}, kMcn, 0, Slice(EncodeCdText(Album(1)), 0, 18 * 4 + 5)),
                    {0x01},
                    {""},
                    "",
                    std::nullopt,
                    kOneSession,
                    Warning("CD-Text not carried: length is not a multiple of 18")},
        // Later sessions have no cue entries and no "DAOI": their flags and ISRCs stay
        // behind, each said to (an ISRC of the wrong form has nothing to lose).
        AudioCdCase{"LaterSessionsCarryNeitherFlagsNorIsrcs",
                    Disc(kVersion3, {{{Audio(0x01, kIsrc1, 1)}}, {{Data(2, 0x02, "bad", 1), Audio(0x01, kIsrc2, 1)}}}),
                    {0x11},
                    {kIsrc1},
                    "",
                    std::nullopt,
                    {"CUES", "DAOI", "SINF", "SINF", "ETNF", "END!"},
                    Warning("flags of track 2 not carried: later sessions have no place for it") +
                        Warning("flags of track 3 not carried: later sessions have no place for it") +
                        Warning("ISRC of track 3 not carried: later sessions have no place for it")},
        // CD-Text is the first session's: text for a track of the second is refused, and
        // with one track in each session a text of one track is carried.
        AudioCdCase{"CdTextOfALaterSessionsTrackV35",
                    Disc(kVersion35, {{{Audio(0x02)}}, {{Audio(0x00)}}}, "", 0, EncodeCdText(Album(2))),
                    {0x21},
                    {""},
                    "",
                    std::nullopt,
                    {"CUES", "DAOI", "SINF", "SINF", "ETNF", "END!"},
                    Warning("CD-Text not carried: text of track 2, beyond the first session's track count")},
        AudioCdCase{"CdTextOfTheFirstSessionOfTwoV35",
                    Disc(kVersion35, {{{Audio(0x02)}}, {{Audio(0x00)}}}, "", 0, EncodeCdText(Album(1))),
                    {0x21},
                    {""},
                    "",
                    EncodeCdText(Album(1)),
                    {"CUES", "DAOI", "CDTX", "SINF", "SINF", "ETNF", "END!"},
                    ""},
        // Without a first session there is no "DAOI" to hold any of it: the MCN and the
        // CD-Text are said to be left out for that, whatever else is wrong with them, and
        // so are the later session's flags and its ISRC of the right form.
        AudioCdCase{"NothingWithAnEmptyFirstSessionV35",
                    Disc(kVersion35, {{}, {{Audio(0x02, "bad", 1), Audio(0x02, kIsrc1, 1)}}}, "bad", 1,
                         BadCrc(EncodeCdText(Album(2)), 1)),
                    {},
                    {},
                    "",
                    std::nullopt,
                    {"SINF", "ETNF", "END!"},
                    Warning("MCN not carried: the first session has no tracks") +
                        Warning("CD-Text not carried: the first session has no tracks") +
                        Warning("flags of track 1 not carried: later sessions have no place for it") +
                        Warning("flags of track 2 not carried: later sessions have no place for it") +
                        Warning("ISRC of track 2 not carried: later sessions have no place for it")}),
    [](const testing::TestParamInfo<AudioCdCase>& info) { return std::string(info.param.name); });

// `cdi` converted in a folder of its own by a run that completes and says nothing on
// standard error; its image read back (not valid where the run failed).
NrgImage ConvertedWithoutAWord(const Bytes& cdi) {
    ScratchDir dir;
    WriteFile(dir.File("disc.cdi"), cdi);
    const RunResult run = RunQuillon({"disc.cdi"}, dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (run.status != 0) return NrgImage{};
    return ReadNrg(ReadFile(dir.File("disc.nrg")));
}

// A disc block that does not walk as real images have it tells nothing, and says
// nothing: the MCN and the CD-Text are left out without a warning.
TEST(AudioCd, ADiscBlockThatDoesNotWalkCarriesNothing) {
    ImageLayout layout = Disc(kVersion35, {{{Audio(0x02, kIsrc1, 1)}}}, kMcn, 1, EncodeCdText(Album(1)));
    const BuiltImage built = BuildCdi(layout);
    // The disc block: the empty session's 6 bytes, then 117 bytes around the CD-Text.
    const std::size_t block = built.bytes.size() - 8 - layout.cdText.size() - 117 - 6;
    const std::size_t cdTextLength = block + 6 + 105;
    struct Spoil {
        const char* name;
        std::size_t at;
        std::uint8_t flip;
    };
    for (const Spoil& spoil :
         {Spoil{"an empty session with a track", block, 0x01}, Spoil{"a broken first start mark", block + 6 + 9, 0x01},
          Spoil{"a broken second start mark", block + 16 + 9, 0x01},
          // The disc's name of 11 bytes made 255: the reads after it pass the end of the file.
          Spoil{"a name that runs past the end of the file", block + 6 + 24, 0x0B ^ 0xFF},
          Spoil{"CD-Text that ends too early", cdTextLength, 0x02},
          Spoil{"CD-Text that runs into the trailer", cdTextLength + 1, 0x01}}) {
        SCOPED_TRACE(spoil.name);
        Bytes bytes = built.bytes;
        bytes.at(spoil.at) ^= spoil.flip;

        const NrgImage nrg = ConvertedWithoutAWord(bytes);

        ASSERT_TRUE(nrg.valid) << nrg.problem;
        EXPECT_EQ(Tags(nrg), kOneSession);
        EXPECT_EQ(Slice(Chunk(nrg, "DAOI").body, 4, 13), Zeros(13));
        // The track's own items do not depend on the disc block.
        EXPECT_EQ(Slice(Chunk(nrg, "DAOI").body, 22, 12), Text(kIsrc1));
    }
}

// The flags and the ISRC come last in a descriptor: in a v2 image whose last
// descriptor ends right after its read mode, they would lie in the trailer and beyond
// the end of the file. They count as absent, and the run goes on.
TEST(AudioCd, FieldsThatDoNotLieBeforeTheTrailerAreAbsent) {
    const ImageLayout layout = Disc(kVersion2, {{{Audio(0x02, kIsrc1, 1)}}});
    const BuiltImage built = BuildCdi(layout);
    // The read mode ends 46 bytes after X = N + 62, N = 0.
    const std::size_t flagsAt = built.descriptorOffsets.at(0) + 62 + 46;
    Bytes bytes = Slice(built.bytes, 0, flagsAt);
    const Bytes trailer = Slice(built.bytes, built.bytes.size() - 8, 8);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());

    const NrgImage nrg = ConvertedWithoutAWord(bytes);

    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(Chunk(nrg, "CUES").body.at(8), 0x01);
    EXPECT_EQ(Slice(Chunk(nrg, "DAOI").body, 22, 12), Zeros(12));
}

}  // namespace
