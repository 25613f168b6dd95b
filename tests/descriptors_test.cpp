// Walking the image header: the session count, the session blocks and the track
// descriptors of v2 and v3 images, the checks of a descriptor in their order, and a
// header that ends before its last field.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cdi/descriptors.h"
#include "platform/process/console.h"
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

constexpr const char* kTruncated = "Bad format: Image header is truncated";
// Both start marks share this text, so a failure on it does not tell which of the two was broken.
// Unlike the other three texts, the sector size message has no "Bad format" or "Unsupported
// format" prefix.
constexpr const char* kNoStartMark = "Unsupported format: Could not find the track start mark";
constexpr const char* kBadSectorSize = "Unsupported sector size";
constexpr const char* kBadMode = "Unsupported format: Track mode not supported";

// ----------------------------------------------------------------------- session count

struct CountCase {
    const char* name;
    // The whole file, without an image trailer: the test sets the version and header offset by
    // hand, so the session count is read on its own.
    Bytes file;
    std::uint32_t headerOffset;
    std::uint16_t sessionCount;  // 0: the header is not found
    const char* console;
};

class SessionCountTest : public testing::TestWithParam<CountCase> {};

// The console text is compared before the outcome is looked at, so a case that fails must still
// have printed the "Analyzing image..." line first, and must not have printed a "Found" line.
TEST_P(SessionCountTest, ReadsTwoBytesAtTheHeaderOffset) {
    const CountCase& c = GetParam();
    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", c.file);
    cdi::Source source{file};
    cdi::ImageInfo image;
    image.version = cdi::CdiVersion2;
    image.headerOffset = c.headerOffset;
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    const auto failure = FailureOf([&] { cdi::ReadSessionCount(source, image); });

    EXPECT_EQ(console.Text(), c.console);
    // A stored count of zero and a count that cannot be read end in the same error, so one
    // sentinel covers both. Nothing is asserted about the source position after such a failure.
    if (c.sessionCount == 0) {
        EXPECT_TRUE(IsFormatError(failure, "Bad format: Could not find header"));
        return;
    }
    // The streamed text is evaluated only when the assertion fails, so failure->Text() is not
    // reached while failure is empty.
    ASSERT_FALSE(failure) << failure->Text();
    EXPECT_EQ(image.sessionCount, c.sessionCount);
    // The offset is widened to 64 bits before 2 is added, so the sum cannot wrap in 32 bits. For
    // "Three" the read starts at byte 1 and must end at 3, where the first session block would
    // begin.
    EXPECT_EQ(source.position, std::int64_t{c.headerOffset} + 2);
}

// Counts are little-endian, and the filler bytes expose a misplaced read. In "Three", bytes 03 00
// at offset 1 give 3, while reading from offset 0 would give 0x03EE, or 1006. In "Zero", reading
// one byte too late would give 0x0100, or 256, and no failure. The offset 0xFFFFFFFF would become
// -1 if it were held in a signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, SessionCountTest,
    testing::Values(CountCase{"Zero", {0xEE, 0x00, 0x00, 0x01}, 1, 0, "\nAnalyzing image...\n"},
                    CountCase{"OffsetAtTheEnd", {0x01, 0x00}, 2, 0, "\nAnalyzing image...\n"},
                    CountCase{"OffsetFarBeyondTheEnd", {0x01, 0x00}, 0xFFFFFFFF, 0, "\nAnalyzing image...\n"},
                    // One byte of a count is no count, whatever that byte holds.
                    CountCase{"OneByteInTheFile", {0x00, 0x03}, 1, 0, "\nAnalyzing image...\n"},
                    CountCase{"Three", {0xEE, 0x03, 0x00}, 1, 3, "\nAnalyzing image...\nFound 3 session(s)\n"},
                    CountCase{"Largest", {0xFF, 0xFF}, 0, 65535, "\nAnalyzing image...\nFound 65535 session(s)\n"}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------- the walk

struct WalkCase {
    const char* name;
    std::uint32_t version;
    std::uint8_t nameLength;
    // Size of one whole descriptor: 141 bytes plus the name, and 9 more in v3. With a 255-byte
    // name that is 141 + 255 = 396 in v2 and 405 in v3.
    std::int64_t descriptorBytes;
    // Bytes between the last descriptor of a session and the next session block: 8 in v2, 9 in v3.
    std::int64_t sessionTrailerBytes;
};

class HeaderWalkTest : public testing::TestWithParam<WalkCase> {};

// Sessions: empty, two tracks, empty, one truncated track; every field read is checked
// against what the image holds, and every read starts where the last one ended.
TEST_P(HeaderWalkTest, ReadsEverySessionAndDescriptorInPlace) {
    const WalkCase& c = GetParam();
    ImageLayout layout;
    layout.version = c.version;
    // The total length is left to the builder here, which makes it pregap plus track, 2 + 3 = 5.
    // The start address has four different bytes, so a wrong byte order or a shifted read would
    // show.
    TrackLayout audio = Track(cdi::kModeAudio, 2, 2, 3, c.nameLength);
    audio.startLba = 0x01020304;
    TrackLayout mode1 = Track(cdi::kMode1, 0, 0, 5, c.nameLength);
    // The total need not equal pregap plus track: this one is longer, 7 against 0 + 5, and the one
    // below is shorter, 3 against 4 + 6. The descriptor reader must hand over the stored numbers
    // without rejecting or adjusting them.
    mode1.totalLength = 7;
    mode1.startLba = 12345;
    TrackLayout mode2 = Track(cdi::kMode2, 1, 4, 6, c.nameLength);
    mode2.totalLength = 3;
    // The top bit is set, so the address has to stay unsigned on its way through the reader.
    mode2.startLba = 0xFFFFFFF0;
    // An empty session has its trailer directly after its header. Having one at the start and one
    // between two filled sessions shows that the walk stays aligned in both places.
    layout.sessions = {{}, {{audio, mode1}}, {}, {{mode2}}};
    const BuiltImage built = BuildCdi(layout);

    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", built.bytes);
    cdi::Source source{file};
    cdi::ImageInfo image;
    image.version = c.version;
    image.headerOffset = built.headerOffset;
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    struct Expected {
        std::uint32_t mode, sectorSize, sectorSizeCode, trackLength, pregapLength, totalLength, startLba;
    };
    const std::vector<std::vector<Expected>> sessions = {
        {},
        {{0, 2352, 2, 3, 2, 5, 0x01020304}, {1, 2048, 0, 5, 0, 7, 12345}},
        {},
        {{2, 2336, 1, 6, 4, 3, 0xFFFFFFF0}},
    };

    // This call moves the source to the first session block. From here on nothing seeks: each read
    // relies on the position left by the one before, so a wrong size in one step upsets the steps
    // after it.
    cdi::ReadSessionCount(source, image);
    EXPECT_EQ(image.sessionCount, 4);
    std::size_t descriptor = 0;
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        SCOPED_TRACE("session " + std::to_string(s + 1));
        const std::int64_t blockStart = source.position;
        cdi::SessionInfo session;
        session.sessionNumber = static_cast<std::uint16_t>(s + 1);
        const std::int64_t afterHeader = cdi::ReadSessionHeader(source, session);
        // The track count takes 2 bytes and 4 more are skipped.
        EXPECT_EQ(afterHeader, blockStart + 6);
        // This has to be an ASSERT: the loop below reads as many descriptors as the table lists,
        // and with a different stored count it would read bytes that belong to something else.
        ASSERT_EQ(session.trackCount, sessions[s].size());
        // The number was set by the caller before the read, and the session header must leave it
        // alone.
        EXPECT_EQ(session.sessionNumber, s + 1);
        // An empty session has no descriptor of its own, and the index then already points at one
        // in a later session. In the first session, index 0 belongs to the second.
        if (!sessions[s].empty()) {
            EXPECT_EQ(afterHeader, static_cast<std::int64_t>(built.descriptorOffsets[descriptor]));
        }
        for (const Expected& e : sessions[s]) {
            SCOPED_TRACE("descriptor " + std::to_string(descriptor + 1));
            const std::int64_t start = source.position;
            cdi::TrackInfo track;
            // Preset values that the descriptor does not supply; if the reader reset or replaced
            // the whole struct, the checks below would catch it.
            track.trackNumber = 7;
            track.dataOffset = 99999;
            const std::int64_t end = cdi::ReadTrackDescriptor(source, c.version, track);
            EXPECT_EQ(end, start + c.descriptorBytes);
            EXPECT_EQ(source.position, end);
            EXPECT_EQ(track.mode, e.mode);
            EXPECT_EQ(track.sectorSize, e.sectorSize);
            EXPECT_EQ(track.sectorSizeCode, e.sectorSizeCode);
            EXPECT_EQ(track.trackLength, e.trackLength);
            EXPECT_EQ(track.pregapLength, e.pregapLength);
            EXPECT_EQ(track.totalLength, e.totalLength);
            EXPECT_EQ(track.startLba, e.startLba);
            EXPECT_EQ(track.nameLength, c.nameLength);
            // The driver's own counts.
            EXPECT_EQ(track.trackNumber, 7);
            EXPECT_EQ(track.dataOffset, 99999);
            ++descriptor;
        }
        cdi::SkipSessionTrailer(source, c.version);
        // Only an empty session lets the trailer be measured by itself, as 6 + 8 = 14 bytes in v2
        // or 6 + 9 = 15 in v3. After a session with tracks, a wrong trailer size shows up in the
        // next session header or in the final position.
        if (sessions[s].empty()) {
            EXPECT_EQ(source.position - blockStart, 6 + c.sessionTrailerBytes);
        }
    }
    // The last session trailer ends where the image trailer begins.
    EXPECT_EQ(source.position, static_cast<std::int64_t>(built.bytes.size()) - 8);
    EXPECT_EQ(console.Text(), "\nAnalyzing image...\nFound 4 session(s)\n");
}

// 255 is the largest length its single byte can hold, and it must be read as unsigned: taken as a
// signed byte it would be -1 and move the fields behind the name backwards.
INSTANTIATE_TEST_SUITE_P(Descriptors, HeaderWalkTest,
                         testing::Values(WalkCase{"V2NoName", cdi::CdiVersion2, 0, 141, 8},
                                         WalkCase{"V3NoName", cdi::CdiVersion3, 0, 150, 9},
                                         WalkCase{"V2FourByteName", cdi::CdiVersion2, 4, 145, 8},
                                         WalkCase{"V2LongestName", cdi::CdiVersion2, 255, 396, 8},
                                         WalkCase{"V3LongestName", cdi::CdiVersion3, 255, 405, 9}),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// --------------------------------------------------------------------- descriptor checks

struct BrokenCase {
    const char* name;
    bool breakFirstMark;
    bool breakSecondMark;
    std::uint32_t sectorSizeCode;
    std::uint32_t mode;
    // The expected error text, or nullptr when the descriptor must be accepted.
    const char* text;
};

class BrokenDescriptorTest : public testing::TestWithParam<BrokenCase> {};

// The expected order is start marks, then sector size, then mode. In the file the mode word comes
// before the sector size code, so the mode cannot be rejected as soon as it is read: the reader
// has to hold it until the size has been checked.
TEST_P(BrokenDescriptorTest, StopsWithTheFirstCheckThatFails) {
    const BrokenCase& c = GetParam();
    TrackLayout t = Track(c.mode, c.sectorSizeCode, 0, 1, 3);
    t.breakFirstMark = c.breakFirstMark;
    t.breakSecondMark = c.breakSecondMark;
    ImageLayout layout;
    layout.version = cdi::CdiVersion3;
    layout.sessions = {{{t}}};
    const BuiltImage built = BuildCdi(layout);

    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", built.bytes);
    cdi::Source source{file};
    // Going straight to the descriptor leaves out the session count and session header, so their
    // console lines and errors cannot mix with what is tested here.
    source.SeekTo(static_cast<std::int64_t>(built.descriptorOffsets.at(0)));
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);
    cdi::TrackInfo track;

    const auto failure = FailureOf([&] { cdi::ReadTrackDescriptor(source, cdi::CdiVersion3, track); });

    if (c.text == nullptr) {
        EXPECT_FALSE(failure) << failure->Text();
    } else {
        EXPECT_TRUE(IsFormatError(failure, c.text));
    }
    // The descriptor reader prints nothing itself, whether it succeeds or fails; the thrown error
    // carries the whole report.
    EXPECT_EQ(console.Text(), "");
}

// The codes 0, 1 and 2 are valid both as sector size and as mode, so 3 is the first value out of
// range. 0x01000002 has the valid low byte 2, and 0xFFFFFFFF would pass a "greater than 2" test if
// it were read as signed -1. The last two rows show that size and mode are checked separately:
// mode 2 with 2352-byte sectors and audio with 2048-byte sectors are both accepted.
INSTANTIATE_TEST_SUITE_P(Descriptors, BrokenDescriptorTest,
                         testing::Values(BrokenCase{"FirstMark", true, false, 2, 0, kNoStartMark},
                                         BrokenCase{"SecondMark", false, true, 2, 0, kNoStartMark},
                                         BrokenCase{"MarkBeforeSectorSizeAndMode", true, true, 3, 7, kNoStartMark},
                                         BrokenCase{"SectorSizeBeforeMode", false, false, 3, 7, kBadSectorSize},
                                         BrokenCase{"SectorSizeAllOnes", false, false, 0xFFFFFFFF, 0, kBadSectorSize},
                                         // The whole word is compared, not its low byte.
                                         BrokenCase{"SectorSizeHighByte", false, false, 0x01000002, 0, kBadSectorSize},
                                         BrokenCase{"ModeThree", false, false, 2, 3, kBadMode},
                                         BrokenCase{"ModeAllOnesIsUnsigned", false, false, 0, 0xFFFFFFFF, kBadMode},
                                         BrokenCase{"ModeHighByte", false, false, 0, 0x01000001, kBadMode},
                                         BrokenCase{"Mode2In2352", false, false, 2, 2, nullptr},
                                         BrokenCase{"AudioIn2048", false, false, 0, 0, nullptr}),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------ the look-ahead

TEST(Descriptors, PeekReadsTheModeAndLeavesTheDescriptorToBeRead) {
    for (const std::uint32_t version : {cdi::CdiVersion2, cdi::CdiVersion3}) {
        SCOPED_TRACE("version " + std::to_string(version));
        ImageLayout layout;
        layout.version = version;
        // The longest name puts the mode word at bytes 319 to 322 of the descriptor, so the
        // look-ahead must take the name length into account to find it.
        layout.sessions = {{{Track(cdi::kMode2, 1, 1, 2, 255)}}};
        const BuiltImage built = BuildCdi(layout);
        fixture::ScratchDir dir;
        platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", built.bytes);
        cdi::Source source{file};
        const auto at = static_cast<std::int64_t>(built.descriptorOffsets.at(0));
        // The source is deliberately left somewhere else: the look-ahead must go by the offset it
        // is given, not by the current position, and must end at that offset so that the
        // descriptor can be read next.
        source.SeekTo(at + 1000);

        EXPECT_EQ(cdi::PeekFirstTrackMode(source, at, version), cdi::kMode2);
        EXPECT_EQ(source.position, at);
        cdi::TrackInfo track;
        EXPECT_EQ(cdi::ReadTrackDescriptor(source, version, track), at + (version == cdi::CdiVersion2 ? 396 : 405));
        EXPECT_EQ(track.mode, cdi::kMode2);
        EXPECT_EQ(track.nameLength, 255);
    }
}

// The look-ahead checks nothing; the descriptor read right after it does.
TEST(Descriptors, PeekTakesAnyModeAndIgnoresTheMarks) {
    TrackLayout t = Track(3, 2, 0, 1, 0);
    t.breakFirstMark = true;
    ImageLayout layout;
    layout.sessions = {{{t}}};
    const BuiltImage built = BuildCdi(layout);
    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", built.bytes);
    cdi::Source source{file};
    const auto at = static_cast<std::int64_t>(built.descriptorOffsets.at(0));

    // The layout keeps its default version, so the same field is passed on here rather than a
    // constant that could come to differ from what was built.
    EXPECT_EQ(cdi::PeekFirstTrackMode(source, at, layout.version), 3u);
    EXPECT_EQ(source.position, at);
}

// The caller has the mode in hand before the descriptor has been checked, so a mode from the
// look-ahead may still be unsupported. The full read must follow, and it is the one that rejects
// 3.
TEST(Descriptors, PeekOfModeThreeThenTheReadStopsOnTheMode) {
    ImageLayout layout;
    layout.sessions = {{{Track(3, 2, 0, 1, 0)}}};
    const BuiltImage built = BuildCdi(layout);
    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", built.bytes);
    cdi::Source source{file};
    const auto at = static_cast<std::int64_t>(built.descriptorOffsets.at(0));
    cdi::TrackInfo track;

    EXPECT_EQ(cdi::PeekFirstTrackMode(source, at, layout.version), 3u);
    EXPECT_TRUE(IsFormatError(FailureOf([&] { cdi::ReadTrackDescriptor(source, layout.version, track); }), kBadMode));
}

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
    layout.sessions = {{{Track(cdi::kMode1, 0, 1, 2, c.nameLength)}}};
    const BuiltImage built = BuildCdi(layout);
    const std::size_t start = built.descriptorOffsets.at(0);
    // For "V3ShortName" this gives 141 + 17 + 9 = 167, with the mode word ending at 85 and the
    // sector size code at 125. The tail that is only skipped is 33 bytes in v2 and 42 in v3.
    const std::size_t size = 141u + c.nameLength + (c.version == cdi::CdiVersion3 ? 9u : 0u);
    const std::size_t lastRead = 108u + c.nameLength;  // end of the sector size code
    const std::size_t modeEnd = 68u + c.nameLength;    // end of the mode word
    // The descriptor is copied out alone, so that the file ends exactly at the cut with no later
    // bytes to read by mistake, and so that it starts at offset 0, which the look-ahead below is
    // given.
    const Bytes descriptor(built.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                           built.bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    fixture::ScratchDir dir;

    // The upper bound is included, so the last pass reads the complete descriptor.
    for (std::size_t cut = 0; cut <= size; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        platform::InputFile file = fixture::OpenBytes(
            dir, "cut.cdi", Bytes(descriptor.begin(), descriptor.begin() + static_cast<std::ptrdiff_t>(cut)));
        cdi::Source source{file};
        cdi::TrackInfo track;

        const auto readFailure = FailureOf([&] { cdi::ReadTrackDescriptor(source, c.version, track); });
        // In v2 without a name, a cut after 107 bytes must fail and one after 108 must succeed.
        if (cut < lastRead) {
            EXPECT_TRUE(IsFormatError(readFailure, kTruncated));
        } else {
            EXPECT_FALSE(readFailure) << readFailure->Text();
            // The position is the full descriptor size even when the file is shorter: with 108
            // bytes in the file the skip still moves on to 141. Callers therefore cannot take the
            // position as proof that the bytes exist.
            EXPECT_EQ(source.position, static_cast<std::int64_t>(size));
            EXPECT_EQ(track.sectorSize, 2048u);
        }

        std::uint32_t mode = 0;
        // The same source is used again, although the read above may have stopped part way. This
        // works because the look-ahead seeks to its offset first.
        const auto peekFailure = FailureOf([&] { mode = cdi::PeekFirstTrackMode(source, 0, c.version); });
        // It needs fewer bytes than the full read: without a name, cuts from 68 to 107 give a mode
        // although the descriptor itself is truncated.
        if (cut < modeEnd) {
            EXPECT_TRUE(IsFormatError(peekFailure, kTruncated));
        } else {
            EXPECT_FALSE(peekFailure) << peekFailure->Text();
            EXPECT_EQ(mode, cdi::kMode1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, CutDescriptorTest,
                         testing::Values(CutCase{"V2NoName", cdi::CdiVersion2, 0},
                                         CutCase{"V3NoName", cdi::CdiVersion3, 0},
                                         CutCase{"V3ShortName", cdi::CdiVersion3, 17}),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// One byte of a track count is no count, as with the session count, but here the error is the
// truncated header and not "Could not find header".
TEST(Descriptors, SessionHeaderCutInItsTrackCountIsTruncated) {
    for (const Bytes& file : {Bytes{}, Bytes{0x01}}) {
        SCOPED_TRACE(std::to_string(file.size()) + " bytes");
        fixture::ScratchDir dir;
        platform::InputFile input = fixture::OpenBytes(dir, "disc.cdi", file);
        cdi::Source source{input};
        cdi::SessionInfo session;
        EXPECT_TRUE(IsFormatError(FailureOf([&] { cdi::ReadSessionHeader(source, session); }), kTruncated));
    }
}

// The 4 skipped bytes after the track count and the session trailer may lie past the
// end; only the next read finds the header cut off.
TEST(Descriptors, SkipsPastTheEndAreNoErrorTheNextReadIs) {
    fixture::ScratchDir dir;
    {
        platform::InputFile input = fixture::OpenBytes(dir, "disc.cdi", {0x01, 0x00});
        cdi::Source source{input};
        cdi::SessionInfo session;
        // The file has only 2 bytes, yet the returned position is 6. The track count is already
        // usable, and the descriptor read that follows starts beyond the end.
        EXPECT_EQ(cdi::ReadSessionHeader(source, session), 6);
        EXPECT_EQ(session.trackCount, 1);
        cdi::TrackInfo track;
        EXPECT_TRUE(
            IsFormatError(FailureOf([&] { cdi::ReadTrackDescriptor(source, cdi::CdiVersion2, track); }), kTruncated));
    }
    {
        platform::InputFile input = fixture::OpenBytes(dir, "disc.cdi", {0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE});
        cdi::Source source{input};
        cdi::SessionInfo session;
        // A leftover count that the read must replace, even with zero; otherwise a session struct
        // used twice would promise nine tracks.
        session.trackCount = 9;
        EXPECT_EQ(cdi::ReadSessionHeader(source, session), 6);
        EXPECT_EQ(session.trackCount, 0);
        cdi::SkipSessionTrailer(source, cdi::CdiVersion3);
        // 6 bytes of session header plus the 9-byte v3 trailer, in a file that ends at 6.
        EXPECT_EQ(source.position, 15);
        EXPECT_TRUE(IsFormatError(FailureOf([&] { cdi::ReadSessionHeader(source, session); }), kTruncated));
    }
}

// A session count that promises more sessions than the header holds runs into the
// trailer and then off the end of the file.
TEST(Descriptors, MoreSessionsThanStoredEndInATruncatedHeader) {
    ImageLayout layout;
    layout.version = cdi::CdiVersion2;
    layout.sessions = {{{Track(cdi::kModeAudio, 0, 0, 1, 0)}}};
    // Overrides the stored count only; the image still holds a single session.
    layout.sessionCount = 2;
    const BuiltImage built = BuildCdi(layout);
    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", built.bytes);
    cdi::Source source{file};
    cdi::ImageInfo image;
    image.version = layout.version;
    image.headerOffset = built.headerOffset;
    // Catches what the session count read prints; the text is not compared here.
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    // The calls follow the order a whole conversion needs: count, then for each session its
    // header, its descriptors and its trailer. The second session header falls on the 8-byte image
    // trailer and uses 6 of them. Its track count comes from the version word and must not be zero
    // for the descriptor read to run; that read then finds 2 bytes left where it needs at least
    // 108.
    const auto failure = FailureOf([&] {
        cdi::ReadSessionCount(source, image);
        for (std::uint16_t s = 0; s < image.sessionCount; ++s) {
            cdi::SessionInfo session;
            cdi::ReadSessionHeader(source, session);
            for (std::uint16_t t = 0; t < session.trackCount; ++t) {
                cdi::TrackInfo track;
                cdi::ReadTrackDescriptor(source, image.version, track);
            }
            cdi::SkipSessionTrailer(source, image.version);
        }
    });

    EXPECT_TRUE(IsFormatError(failure, kTruncated));
}

}  // namespace
