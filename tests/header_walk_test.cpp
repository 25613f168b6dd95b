// Walking the image header with the walker the conversion uses: the session count, the
// session blocks and the track descriptors of v2 and v3 images, the checks of a
// descriptor in their order, and a header that ends before its last field.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cdi/header_walk.h"
#include "support/case_names.h"
#include "support/in_process.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using fixture::BuildCdi;
using fixture::BuiltImage;
using fixture::Bytes;
using fixture::FailureOf;
using fixture::ImageLayout;
using fixture::IsFormatError;
using fixture::Track;
using fixture::TrackLayout;

// This text arrives in a thrown format error, caught by FailureOf, while the three below come back
// in Descriptor::refusal without a throw. A test for a cut-off header therefore wraps the call,
// and a test for a rejected descriptor looks at the value returned.
constexpr const char* kTruncated = "Bad format: Image header is truncated";
constexpr const char* kNoStartMark = "Unsupported format: Could not find the track start mark";
constexpr const char* kBadSectorSize = "Unsupported sector size";
constexpr const char* kBadMode = "Unsupported format: Track mode not supported";

// ----------------------------------------------------------------------- session count

struct CountCase {
    // Becomes the last part of the test's name, so within one suite it must be unique and made of
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    Bytes file;
    std::uint32_t headerOffset;
    std::uint16_t sessionCount;  // 0: the header is not found
};

class SessionCountTest : public testing::TestWithParam<CountCase> {};

// Reading the count and refusing a count of zero are two separate steps: ReadSessionCount gives 0
// both for a stored zero and for bytes that are not there, and RequireSessions turns that 0 into
// the error.
TEST_P(SessionCountTest, ReadsTwoBytesAtTheHeaderOffset) {
    const CountCase& c = GetParam();
    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", c.file);
    cdi::Source source{file};

    const std::uint16_t count = cdi::ReadSessionCount(source, c.headerOffset);

    EXPECT_EQ(count, c.sessionCount);
    // The position moves on by two even when nothing could be read. The sum is made in 64 bits:
    // offset 0xFFFFFFFF must give 4294967297, where 32-bit arithmetic would wrap round to 1.
    EXPECT_EQ(source.position, std::int64_t{c.headerOffset} + 2);
    const auto refusal = FailureOf([&] { cdi::RequireSessions(count); });
    if (c.sessionCount == 0) {
        EXPECT_TRUE(IsFormatError(refusal, "Bad format: Could not find header"));
    } else {
        // The streamed text is evaluated only when the expectation fails, which is when an error
        // is present, so the dereference never meets an empty result.
        EXPECT_FALSE(refusal) << refusal->Text();
    }
}

// The count is stored low byte first: in "Three" the bytes 03 00 at offset 1 give 3. In "Zero" the
// bytes at offsets 1 and 2 are both 0, and the 01 behind them must not be taken in. The largest
// count, 65535, needs both bytes and is still accepted.
INSTANTIATE_TEST_SUITE_P(Descriptors, SessionCountTest,
                         testing::Values(CountCase{"Zero", {0xEE, 0x00, 0x00, 0x01}, 1, 0},
                                         CountCase{"OffsetAtTheEnd", {0x01, 0x00}, 2, 0},
                                         CountCase{"OffsetFarBeyondTheEnd", {0x01, 0x00}, 0xFFFFFFFF, 0},
                                         // One byte of a count is no count, whatever that byte holds.
                                         CountCase{"OneByteInTheFile", {0x00, 0x03}, 1, 0},
                                         CountCase{"Three", {0xEE, 0x03, 0x00}, 1, 3},
                                         CountCase{"Largest", {0xFF, 0xFF}, 0, 65535}),
                         [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------- the walk

// The row of a version word, as the trailer takes it.
const cdi::CdiVersionRules& Rules(std::uint32_t word) {
    // A word without a row gives a null pointer. Throwing here makes a wrong version in a test's
    // parameters fail that test with a message instead of dereferencing null.
    const cdi::CdiVersionRules* rules = cdi::FindVersion(word);
    if (rules == nullptr) {
        throw std::invalid_argument("no version row for the word");
    }
    return *rules;
}

// The byte counts are written out rather than computed, so they check the walker independently.
// descriptorBytes includes the name: a v2 descriptor takes 141 bytes without one, 145 with four
// characters and 396 with 255, the most an 8-bit length can hold.
struct WalkCase {
    const char* name;
    std::uint32_t version;
    std::uint8_t nameLength;
    std::int64_t descriptorBytes;
    std::int64_t sessionTrailerBytes;
};

class HeaderWalkTest : public testing::TestWithParam<WalkCase> {};

// Sessions: empty, two tracks, empty, one truncated track; every field read is checked
// against what the image holds, and every read starts where the last one ended.
TEST_P(HeaderWalkTest, ReadsEverySessionAndDescriptorInPlace) {
    const WalkCase& c = GetParam();
    ImageLayout layout;
    layout.version = c.version;
    // Track takes the mode, the sector size code, the pregap length, the track length and the name
    // length, in that order. Unless a test sets it, the total length is the sum of pregap and
    // track, here 2 + 3 = 5.
    TrackLayout audio = Track(disc::kModeAudio, 2, 2, 3, c.nameLength);
    // Four different bytes, so that a start address read in the wrong byte order or from a shifted
    // place cannot match by chance.
    audio.startLba = 0x01020304;
    TrackLayout mode1 = Track(disc::kMode1, 0, 0, 5, c.nameLength);
    // Deliberately not pregap plus track, which would be 0 + 5. A walker that computed the total
    // instead of reading its field would give 5 here and fail; mode2 below does the same with 3
    // against 4 + 6.
    mode1.totalLength = 7;
    mode1.startLba = 12345;
    TrackLayout mode2 = Track(disc::kMode2, 1, 4, 6, c.nameLength);
    mode2.totalLength = 3;
    // Above the range of a signed 32-bit number, so the field has to stay unsigned all the way
    // through.
    mode2.startLba = 0xFFFFFFF0;
    // Read modes 3 and 4: the whole sector with Q alone, written with all of P to W.
    TrackLayout audioWithQ = Track(disc::kModeAudio, 3, 1, 2, c.nameLength);
    audioWithQ.startLba = 20;
    TrackLayout mode1WithSubchannel = Track(disc::kMode1, 4, 0, 4, c.nameLength);
    mode1WithSubchannel.startLba = 30;
    // An empty session stands in front of each filled one, so the walk must get from a session
    // header straight to its trailer and still find the next block.
    layout.sessions = {{}, {{audio, mode1, audioWithQ}}, {}, {{mode2, mode1WithSubchannel}}};
    const BuiltImage built = BuildCdi(layout);

    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", built.bytes);
    cdi::Source source{file};

    struct Expected {
        // storedSize and writtenSize differ only for sector size code 3, where 2368 stored bytes
        // become 2448 written ones. The other codes used here keep their size: 0 is 2048, 1 is
        // 2336, 2 is 2352 and 4 is 2448.
        std::uint32_t mode, storedSize, writtenSize, trackLength, pregapLength, totalLength, startLba;
    };
    const std::vector<std::vector<Expected>> sessions = {
        {},
        {{0, 2352, 2352, 3, 2, 5, 0x01020304}, {1, 2048, 2048, 5, 0, 7, 12345}, {0, 2368, 2448, 2, 1, 3, 20}},
        {},
        {{2, 2336, 2336, 6, 4, 3, 0xFFFFFFF0}, {1, 2448, 2448, 4, 0, 4, 30}},
    };

    // This has to come before the walk: it leaves the source right behind the count, where the
    // first session block begins. The count includes the empty sessions.
    ASSERT_EQ(cdi::ReadSessionCount(source, built.headerOffset), 4);
    cdi::HeaderWalk walk(source, Rules(c.version));
    // Runs on across the sessions, because descriptorOffsets is one flat list of all the image's
    // descriptors.
    std::size_t descriptor = 0;
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        SCOPED_TRACE("session " + std::to_string(s + 1));
        const std::int64_t blockStart = source.position;
        const disc::SessionInfo session = walk.ReadSessionHeader();
        // Two bytes of track count and four that are skipped.
        EXPECT_EQ(source.position, blockStart + 6);
        // A wrong count would send every later read to the wrong place, so the test stops here
        // instead of reporting a string of failures that follow from it.
        ASSERT_EQ(session.trackCount, sessions[s].size());
        // Numbers start at 1 and empty sessions use one up too, so the two filled sessions are
        // numbers 2 and 4.
        EXPECT_EQ(session.sessionNumber, s + 1);
        // In an empty session the next offset in the list belongs to a later session, beyond this
        // one's trailer, and would not match.
        if (!sessions[s].empty()) {
            EXPECT_EQ(source.position, static_cast<std::int64_t>(built.descriptorOffsets[descriptor]));
        }
        for (const Expected& e : sessions[s]) {
            SCOPED_TRACE("descriptor " + std::to_string(descriptor + 1));
            const std::int64_t start = source.position;
            const cdi::Descriptor read = walk.ReadTrackDescriptor();
            EXPECT_EQ(source.position, start + c.descriptorBytes);
            EXPECT_TRUE(read.marked);
            EXPECT_EQ(read.refusal, nullptr) << read.refusal;
            const disc::TrackInfo& track = read.track;
            EXPECT_EQ(track.mode, e.mode);
            EXPECT_EQ(track.storedSectorSize, e.storedSize);
            EXPECT_EQ(track.writtenSectorSize, e.writtenSize);
            EXPECT_EQ(track.trackLength, e.trackLength);
            EXPECT_EQ(track.pregapLength, e.pregapLength);
            EXPECT_EQ(track.totalLength, e.totalLength);
            EXPECT_EQ(track.startLba, e.startLba);
            ++descriptor;
        }
        walk.SkipSessionTrailer();
        // Only an empty block has a size known from header and trailer alone: 6 + 8 = 14 bytes in
        // v2, 6 + 9 = 15 in v3. For a filled session the trailer's length is checked by where the
        // next block, or the image trailer, is found.
        if (sessions[s].empty()) {
            EXPECT_EQ(source.position - blockStart, 6 + c.sessionTrailerBytes);
        }
    }
    // The last session trailer ends where the image trailer begins.
    EXPECT_EQ(source.position, static_cast<std::int64_t>(built.bytes.size()) - 8);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, HeaderWalkTest,
                         testing::Values(WalkCase{"V2NoName", cdi::CdiVersion2, 0, 141, 8},
                                         WalkCase{"V3NoName", cdi::CdiVersion3, 0, 150, 9},
                                         WalkCase{"V2FourByteName", cdi::CdiVersion2, 4, 145, 8},
                                         WalkCase{"V2LongestName", cdi::CdiVersion2, 255, 396, 8},
                                         WalkCase{"V3LongestName", cdi::CdiVersion3, 255, 405, 9}),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// --------------------------------------------------------------------- descriptor checks

// The image `layout` describes, opened, and a walk by its version's layout standing at
// its first track descriptor.
struct AtFirstDescriptor {
    // The members are built in the order they are declared, whatever the order of this list: the
    // file needs the image's bytes and the folder, the source needs the file, and the walk needs
    // the source. Keep that order when adding a member. A layout without any track makes at(0)
    // throw.
    explicit AtFirstDescriptor(const ImageLayout& layout)
        : built(BuildCdi(layout)),
          file(fixture::OpenBytes(dir, "disc.cdi", built.bytes)),
          at(static_cast<std::int64_t>(built.descriptorOffsets.at(0))),
          walk(source, Rules(layout.version)) {
        // Jumps over the session count and the session header, which are never read here. The walk
        // reads through this same source, so moving it after the walk is built still decides where
        // the walk reads next.
        source.SeekTo(at);
    }
    // The walk works on this object's own source, so a copied walk would go on moving the
    // original's position.
    AtFirstDescriptor(const AtFirstDescriptor&) = delete;
    AtFirstDescriptor& operator=(const AtFirstDescriptor&) = delete;

    const BuiltImage built;
    const fixture::ScratchDir dir;
    platform::InputFile file;
    cdi::Source source{file};
    const std::int64_t at;
    cdi::HeaderWalk walk;
};

struct BrokenCase {
    const char* name;
    bool breakFirstMark;
    bool breakSecondMark;
    std::uint32_t sectorSizeCode;
    std::uint32_t mode;
    // The refusal expected, or null where the descriptor must be accepted.
    const char* text;
};

class BrokenDescriptorTest : public testing::TestWithParam<BrokenCase> {};

// The refusal is the first check that fails; without both start marks nothing after them
// is read.
TEST_P(BrokenDescriptorTest, IsRefusedByTheFirstCheckThatFails) {
    const BrokenCase& c = GetParam();
    // A name of three characters makes this v3 descriptor 150 + 3 = 153 bytes long, the figure the
    // position check below relies on.
    TrackLayout t = Track(c.mode, c.sectorSizeCode, 0, 1, 3);
    t.breakFirstMark = c.breakFirstMark;
    t.breakSecondMark = c.breakSecondMark;
    ImageLayout layout;
    layout.version = cdi::CdiVersion3;
    layout.sessions = {{{t}}};
    AtFirstDescriptor image(layout);

    const cdi::Descriptor read = image.walk.ReadTrackDescriptor();

    if (c.text == nullptr) {
        EXPECT_EQ(read.refusal, nullptr) << read.refusal;
    } else {
        // Has to stop the test, since building a std::string from a null pointer is undefined.
        ASSERT_NE(read.refusal, nullptr);
        EXPECT_EQ(std::string(read.refusal), c.text);
    }
    // Being marked is not the same as being accepted: with both marks intact, a descriptor refused
    // for its sector size or mode still counts as marked.
    const bool marked = !c.breakFirstMark && !c.breakSecondMark;
    EXPECT_EQ(read.marked, marked);
    // The first mark alone is read when it is broken, both when the second is.
    const std::int64_t consumed = marked ? 153 : c.breakFirstMark ? 10 : 20;
    // A refusal for sector size or mode still uses up all 153 bytes, so the source stands behind
    // the descriptor just as after an accepted one. Each start mark is ten bytes, which gives the
    // stops at 10 and 20.
    EXPECT_EQ(image.source.position, image.at + consumed);
}

// Rows with several faults pin the order of the checks: marks, then sector size, then mode.
// 0x01000002 ends in the valid code 2 and 0xFFFFFFFF would be -1 if signed, so neither a narrowed
// nor a signed comparison gets through. The last two rows show that a mode and a sector size are
// not checked against each other.
INSTANTIATE_TEST_SUITE_P(Descriptors, BrokenDescriptorTest,
                         testing::Values(BrokenCase{"FirstMark", true, false, 2, 0, kNoStartMark},
                                         BrokenCase{"SecondMark", false, true, 2, 0, kNoStartMark},
                                         BrokenCase{"MarkBeforeSectorSizeAndMode", true, true, 5, 7, kNoStartMark},
                                         BrokenCase{"SectorSizeBeforeMode", false, false, 5, 7, kBadSectorSize},
                                         // Read modes 3 and 4 keep the subchannel; 5 is the first unknown.
                                         BrokenCase{"ReadModeFive", false, false, 5, 0, kBadSectorSize},
                                         BrokenCase{"ReadModeThree", false, false, 3, 0, nullptr},
                                         BrokenCase{"ReadModeFour", false, false, 4, 1, nullptr},
                                         BrokenCase{"SectorSizeAllOnes", false, false, 0xFFFFFFFF, 0, kBadSectorSize},
                                         // The whole word is compared, not its low byte.
                                         BrokenCase{"SectorSizeHighByte", false, false, 0x01000002, 0, kBadSectorSize},
                                         BrokenCase{"ModeThree", false, false, 2, 3, kBadMode},
                                         BrokenCase{"ModeAllOnesIsUnsigned", false, false, 0, 0xFFFFFFFF, kBadMode},
                                         BrokenCase{"ModeHighByte", false, false, 0, 0x01000001, kBadMode},
                                         BrokenCase{"Mode2In2352", false, false, 2, 2, nullptr},
                                         BrokenCase{"AudioIn2048", false, false, 0, 0, nullptr}),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------- short header

struct CutCase {
    const char* name;
    std::uint32_t version;
    std::uint8_t nameLength;
};

class CutDescriptorTest : public testing::TestWithParam<CutCase> {};

// A descriptor cut after every one of its bytes. Up to its sector size code every cut
// leaves a field unread, and the header is truncated; the skipped tail after that code
// may be missing, since a skip past the end reads nothing.
TEST_P(CutDescriptorTest, IsTruncatedUntilItsLastFieldIsIn) {
    const CutCase& c = GetParam();
    ImageLayout layout;
    layout.version = c.version;
    layout.sessions = {{{Track(disc::kMode1, 0, 1, 2, c.nameLength)}}};
    const BuiltImage built = BuildCdi(layout);
    const std::size_t start = built.descriptorOffsets.at(0);
    const std::size_t size = 141u + c.nameLength + (c.version == cdi::CdiVersion3 ? 9u : 0u);
    const std::size_t lastRead = 108u + c.nameLength;  // end of the sector size code
    const Bytes descriptor(built.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                           built.bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    fixture::ScratchDir dir;

    for (std::size_t cut = 0; cut <= size; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        platform::InputFile file = fixture::OpenBytes(
            dir, "cut.cdi", Bytes(descriptor.begin(), descriptor.begin() + static_cast<std::ptrdiff_t>(cut)));
        cdi::Source source{file};
        cdi::HeaderWalk walk(source, Rules(c.version));

        cdi::Descriptor read;
        const auto readFailure = FailureOf([&] { read = walk.ReadTrackDescriptor(); });
        if (cut < lastRead) {
            EXPECT_TRUE(IsFormatError(readFailure, kTruncated));
        } else {
            EXPECT_FALSE(readFailure) << readFailure->Text();
            EXPECT_EQ(source.position, static_cast<std::int64_t>(size));
            EXPECT_EQ(read.track.storedSectorSize, 2048u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, CutDescriptorTest,
                         testing::Values(CutCase{"V2NoName", cdi::CdiVersion2, 0},
                                         CutCase{"V3NoName", cdi::CdiVersion3, 0},
                                         CutCase{"V3ShortName", cdi::CdiVersion3, 17}),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Unlike the session count of the image, which reads as 0 when its bytes are missing, a track
// count that is not wholly there is an error. One byte of the two is as bad as none.
TEST(Descriptors, SessionHeaderCutInItsTrackCountIsTruncated) {
    for (const Bytes& file : {Bytes{}, Bytes{0x01}}) {
        SCOPED_TRACE(std::to_string(file.size()) + " bytes");
        fixture::ScratchDir dir;
        platform::InputFile input = fixture::OpenBytes(dir, "disc.cdi", file);
        cdi::Source source{input};
        cdi::HeaderWalk walk(source, Rules(cdi::CdiVersion2));
        EXPECT_TRUE(IsFormatError(FailureOf([&] { walk.ReadSessionHeader(); }), kTruncated));
    }
}

// The 4 skipped bytes after the track count and the session trailer may lie past the
// end; only the next read finds the header cut off.
TEST(Descriptors, SkipsPastTheEndAreNoErrorTheNextReadIs) {
    fixture::ScratchDir dir;
    {
        // The file holds the track count and nothing more, so the position of 6 checked below lies
        // four bytes past its end.
        platform::InputFile input = fixture::OpenBytes(dir, "disc.cdi", {0x01, 0x00});
        cdi::Source source{input};
        cdi::HeaderWalk walk(source, Rules(cdi::CdiVersion2));
        EXPECT_EQ(walk.ReadSessionHeader().trackCount, 1);
        EXPECT_EQ(source.position, 6);
        EXPECT_TRUE(IsFormatError(FailureOf([&] { walk.ReadTrackDescriptor(); }), kTruncated));
    }
    {
        platform::InputFile input = fixture::OpenBytes(dir, "disc.cdi", {0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE});
        cdi::Source source{input};
        cdi::HeaderWalk walk(source, Rules(cdi::CdiVersion3));
        EXPECT_EQ(walk.ReadSessionHeader().trackCount, 0);
        EXPECT_EQ(source.position, 6);
        walk.SkipSessionTrailer();
        // The v3 session trailer adds 9 to the 6 bytes of the header, although the file itself
        // ends at 6.
        EXPECT_EQ(source.position, 15);
        EXPECT_TRUE(IsFormatError(FailureOf([&] { walk.ReadSessionHeader(); }), kTruncated));
    }
}

// A session count that promises more sessions than the header holds runs into the
// trailer and then off the end of the file.
TEST(Descriptors, MoreSessionsThanStoredEndInATruncatedHeader) {
    ImageLayout layout;
    layout.version = cdi::CdiVersion2;
    layout.sessions = {{{Track(disc::kModeAudio, 0, 0, 1, 0)}}};
    // Overrides the count that would follow from the single session above.
    layout.sessionCount = 2;
    const BuiltImage built = BuildCdi(layout);
    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", built.bytes);
    cdi::Source source{file};

    const auto failure = FailureOf([&] {
        const std::uint16_t sessions = cdi::ReadSessionCount(source, built.headerOffset);
        cdi::HeaderWalk walk(source, Rules(layout.version));
        for (std::uint16_t s = 0; s < sessions; ++s) {
            // On the second turn this takes the first two bytes of the 8-byte image trailer as a
            // track count and skips four more. That leaves two bytes, too few for the ten of a
            // start mark, so the descriptor read that follows throws.
            const disc::SessionInfo session = walk.ReadSessionHeader();
            for (std::uint16_t t = 0; t < session.trackCount; ++t) {
                walk.ReadTrackDescriptor();
            }
            walk.SkipSessionTrailer();
        }
    });

    EXPECT_TRUE(IsFormatError(failure, kTruncated));
}

}  // namespace
