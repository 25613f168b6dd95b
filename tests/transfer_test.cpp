// Copying one track's stored sectors into the data area, as the pass's track step does
// it: what each kind of track adds to the destination, what the copy reports and where
// the next track's data begins, the truncation skip, the progress text and the failures
// of the copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "convert/track_step.h"
#include "core/fatal_error.h"
#include "disc/image_info.h"
#include "nrg/track_place.h"
#include "platform/process/console.h"
#include "support/case_names.h"
#include "support/in_process.h"
#include "support/transcript.h"
#include "transfer/progress.h"
#include "transfer/track_transfer.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using core::FatalKind;
using fixture::Bytes;
using fixture::FailureOf;
using fixture::IsFatal;
using fixture::IsFormatError;
using fixture::kErase;
using fixture::kTruncated;
using fixture::Progress;
using fixture::Slice;

// A source whose every byte tells where it came from.
Bytes SourceBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = fixture::PatternByte(0, static_cast<std::uint32_t>(i >> 12), static_cast<std::uint32_t>(i & 0xFFF));
    }
    return bytes;
}

disc::TrackInfo Track(std::uint32_t mode, std::uint32_t sectorSize, std::uint32_t pregap, std::uint32_t length,
                      std::uint32_t total) {
    disc::TrackInfo t;
    t.mode = mode;
    t.storedSectorSize = sectorSize;
    t.writtenSectorSize = sectorSize;
    t.pregapLength = pregap;
    t.trackLength = length;
    t.totalLength = total;
    return t;
}

// One track's transfer between a source of `sourceSize` bytes and a fresh destination.
struct Transfer {
    Bytes source;
    Bytes written;
    transfer::TrackReport report;
    std::string console;
    std::string sourceName;
    std::optional<core::FatalFailure> failure;
};

// The track's stored data begins at `dataOffset` of the source.
Transfer RunTransfer(const disc::TrackInfo& track, std::int64_t dataOffset, std::uint16_t sessionNumber,
                     std::size_t sourceSize, std::int64_t claimedSize = -1) {
    fixture::ScratchDir dir;
    Transfer result;
    result.source = SourceBytes(sourceSize);
    platform::InputFile source = fixture::OpenBytes(dir, "disc.cdi", result.source);
    platform::OutputFile destination;
    EXPECT_EQ(destination.Create(dir.File("disc.nrg")), 0);
    disc::ImageInfo image;
    image.imageSize = claimedSize >= 0 ? claimedSize : static_cast<std::int64_t>(sourceSize);
    disc::SessionInfo session;
    session.sessionNumber = sessionNumber;
    session.trackCount = 1;
    platform::StringConsole console;
    {
        platform::ScopedConsoleSink sink(console);
        result.failure = FailureOf(
            [&] { result.report = convert::TransferTrack(source, destination, track, session, image, dataOffset, 0); });
    }
    EXPECT_EQ(destination.Close(), 0);
    result.written = fixture::ReadFile(dir.File("disc.nrg"));
    result.console = console.Text();
    result.sourceName = source.Name();
    return result;
}

// ------------------------------------------------------------------ bytes and advance

struct TransferCase {
    const char* name;
    std::uint16_t sessionNumber;
    disc::TrackInfo track;
    std::int64_t dataOffset;
    std::uint64_t copiedFrom;   // source position of the first byte written
    std::uint64_t copiedBytes;  // bytes written, a run of the source from copiedFrom
    std::uint64_t trackBytes;   // the bytes of the track proper the header describes
    std::int64_t advance;       // from dataOffset to where the next track's data begins
    bool skipped;
};

class TransferTest : public testing::TestWithParam<TransferCase> {};

TEST_P(TransferTest, WritesTheStoredBytesAndReportsThemAndTheNextTrack) {
    const TransferCase& c = GetParam();
    const std::uint64_t stored =
        std::max<std::uint64_t>(std::uint64_t{c.track.pregapLength} + c.track.trackLength, c.track.totalLength);
    const Transfer t = RunTransfer(c.track, c.dataOffset, c.sessionNumber,
                                   static_cast<std::size_t>(c.dataOffset + stored * c.track.storedSectorSize + 100));

    ASSERT_FALSE(t.failure) << t.failure->Text();
    ASSERT_EQ(t.written.size(), c.copiedBytes);
    EXPECT_TRUE(t.written == Slice(t.source, c.copiedFrom, c.copiedBytes)) << "bytes copied from the wrong place";
    EXPECT_EQ(t.report.dataAreaEnd, c.copiedBytes);
    // The header's place for the track is what the copy wrote: its track proper ends the
    // bytes written. A skipped track is described where its copy would have put it.
    disc::SessionInfo session;
    session.sessionNumber = c.sessionNumber;
    const nrg::TrackPlace place = nrg::PlaceTrack(c.track, session, 0);
    EXPECT_EQ(place.end - place.trackProper, c.trackBytes);
    if (!c.skipped) {
        EXPECT_EQ(place.end, c.copiedBytes);
    }
    EXPECT_EQ(t.report.nextTrackData, c.dataOffset + c.advance);
    if (c.skipped) {
        EXPECT_EQ(t.console, kTruncated);
    } else {
        EXPECT_EQ(t.console.substr(0, 1), "\n");
        EXPECT_TRUE(t.console.size() >= kErase.size() &&
                    t.console.compare(t.console.size() - kErase.size(), kErase.size(), kErase) == 0);
    }
}

// Track(mode, sector size, pregap, length, total).
INSTANTIATE_TEST_SUITE_P(
    Transfer, TransferTest,
    testing::Values(
        TransferCase{"FirstSessionAudio", 1, Track(0, 2352, 150, 1000, 1150), 0, 0, 2704800, 2352000, 2704800, false},
        TransferCase{"FirstSessionDataKeepsPregapAndRunOut", 1, Track(1, 2048, 150, 1000, 1150), 0, 0, 2355200, 2048000,
                     2355200, false},
        TransferCase{"FirstSessionFromItsDataOffset", 1, Track(2, 2336, 0, 4, 4), 10000, 10000, 4 * 2336, 4 * 2336,
                     4 * 2336, false},
        // A later data track: neither the pregap nor the last two sectors are written.
        TransferCase{"SecondSessionMode2", 2, Track(2, 2336, 150, 1000, 1150), 0, 150 * 2336, 998 * 2336, 998 * 2336,
                     1150 * 2336, false},
        TransferCase{"ThirdSessionMode1", 3, Track(1, 2048, 2, 10, 12), 4096, 4096 + 2 * 2048, 8 * 2048, 8 * 2048,
                     12 * 2048, false},
        TransferCase{"SecondSessionAudioKeepsPregap", 2, Track(0, 2352, 150, 1000, 1150), 0, 0, 2704800, 2352000,
                     2704800, false},
        // Fewer than two track sectors: nothing is copied, the source still moves on.
        TransferCase{"LaterDataTrackOfTwoSectors", 2, Track(1, 2048, 3, 2, 5), 0, 0, 0, 0, 5 * 2048, false},
        TransferCase{"LaterDataTrackOfOneSector", 2, Track(1, 2048, 3, 1, 4), 0, 0, 0, 0, 4 * 2048, false},
        TransferCase{"LaterDataTrackOfNoSectors", 2, Track(2, 2352, 3, 0, 3), 2352, 0, 0, 0, 3 * 2352, false},
        TransferCase{"TotalEqualToTheSectorsIsCopied", 1, Track(1, 2048, 2, 5, 7), 0, 0, 7 * 2048, 5 * 2048, 7 * 2048,
                     false},
        // A skipped track is still described by what its copy would have written.
        TransferCase{"TotalOneShortIsSkipped", 1, Track(1, 2048, 2, 5, 6), 2048, 0, 0, 5 * 2048, 6 * 2048, true},
        TransferCase{"SkippedInALaterSession", 2, Track(2, 2336, 150, 10, 20), 0, 0, 0, 8 * 2336, 20 * 2336, true},
        // Surplus stored sectors are passed over, not written: the next track begins after them.
        TransferCase{"TotalLargerThanTheSectors", 1, Track(0, 2352, 2, 5, 20), 0, 0, 7 * 2352, 5 * 2352, 20 * 2352,
                     false},
        TransferCase{"SurplusInALaterDataTrack", 2, Track(2, 2336, 3, 6, 15), 0, 3 * 2336, 4 * 2336, 4 * 2336,
                     15 * 2336, false}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// --------------------------------------------------------------------------- progress

struct ProgressCase {
    const char* name;
    std::uint16_t sessionNumber;
    std::uint32_t mode;
    std::uint32_t pregap;
    std::uint32_t length;
    std::size_t sourceKiB;
    std::vector<std::pair<unsigned, unsigned>> texts;  // Current and Total of each text
};

class ProgressTest : public testing::TestWithParam<ProgressCase> {};

// A text before every 150th track sector, never before the first: Current counts the
// track sectors alone, Total the source position in whole kibibytes, pregap included.
TEST_P(ProgressTest, IsDrawnBeforeEvery150thTrackSector) {
    const ProgressCase& c = GetParam();
    const Transfer t = RunTransfer(Track(c.mode, 2048, c.pregap, c.length, c.pregap + c.length), 0, c.sessionNumber,
                                   c.sourceKiB * 1024);
    ASSERT_FALSE(t.failure) << t.failure->Text();
    std::string expected = "\n";
    for (const auto& [current, total] : c.texts) {
        expected += Progress(current, total);
    }
    expected += kErase;
    EXPECT_EQ(t.console, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, ProgressTest,
    testing::Values(
        ProgressCase{"OneSector", 1, 1, 0, 1, 1200, {}}, ProgressCase{"Exactly150", 1, 1, 0, 150, 1200, {}},
        ProgressCase{"151", 1, 1, 0, 151, 1200, {{99, 25}}}, ProgressCase{"300", 1, 1, 0, 300, 1200, {{50, 25}}},
        ProgressCase{"301", 1, 1, 0, 301, 1200, {{49, 25}, {99, 50}}},
        ProgressCase{"PregapMovesTotalNotCurrent", 1, 0, 50, 151, 1200, {{99, 33}}},
        // Later data tracks count the sectors they copy: two fewer.
        ProgressCase{"LaterDataTrackOf152", 2, 2, 10, 152, 1200, {}},
        ProgressCase{"LaterDataTrackOf153", 2, 2, 10, 153, 1200, {{99, 26}}},
        ProgressCase{
            "SingleDigitsKeepTheirZero",
            1,
            1,
            0,
            1600,
            3200,
            {{9, 9}, {18, 18}, {28, 28}, {37, 37}, {46, 46}, {56, 56}, {65, 65}, {75, 75}, {84, 84}, {93, 93}}}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST(Progress, TheExactText) {
    const Transfer t = RunTransfer(Track(1, 2048, 0, 151, 151), 0, 1, 1200 * 1024);
    EXPECT_EQ(t.console,
              "\n\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b[Current: 99%  Total: 25%]  "
              "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b                            "
              "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b");
}

// Total counts whole kibibytes, of the sector's position and of the image, and drops the
// fraction of the percentage. This image is 719,874 bytes: 703 KiB and 2 bytes.
//   sector 150 at 352,800 = 344 KiB and 544 bytes:  344 * 100 / 703 = 48.9  -> 48
//   sector 300 at 705,600 = 689 KiB and 64 bytes:   689 * 100 / 703 = 98.01 -> 98
// Counted in bytes, with the position rounded up to 345 KiB, or with the percentage
// rounded, the first would be 49; with the image rounded up to 704 KiB the second 97.
TEST(Progress, TotalOfAnImageOfNoWholeNumberOfKibibytes) {
    const Transfer t = RunTransfer(Track(0, 2352, 0, 301, 301), 0, 1, 719874);
    ASSERT_FALSE(t.failure) << t.failure->Text();
    EXPECT_EQ(t.console, "\n" + Progress(49, 48) + Progress(99, 98) + kErase);
}

// An image under 1 KiB has no kibibytes to divide by; Total shows 00.
TEST(Progress, TotalOfAnImageUnderOneKibibyteIsZero) {
    fixture::ScratchDir dir;
    platform::InputFile source = fixture::OpenBytes(dir, "disc.cdi", SourceBytes(151 * 2048));
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create(dir.File("disc.nrg")), 0);
    disc::ImageInfo image;
    image.imageSize = 1023;
    disc::SessionInfo session;
    session.sessionNumber = 1;
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    transfer::CopyTrackProper(source, destination, Track(1, 2048, 0, 151, 151), session, 0, image);

    EXPECT_EQ(console.Text(), Progress(99, 0) + kErase);
    EXPECT_EQ(transfer::TotalPercent(0, 0), 0u);
}

// Positions past 2 GiB and 4 GiB are measured as they are.
TEST(Progress, TotalOfImagesOfSeveralGibibytes) {
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    EXPECT_EQ(transfer::TotalPercent(3 * kGiB, 4 * kGiB), 75u);
    EXPECT_EQ(transfer::TotalPercent(5 * kGiB, 6 * kGiB), 83u);
    EXPECT_EQ(transfer::TotalPercent(6 * kGiB, 6 * kGiB), 100u);
    EXPECT_EQ(transfer::TotalPercent(40 * kGiB, 50 * kGiB), 80u);
}

// ---------------------------------------------------------------------------- failures

// A track that claims more stored bytes than the image holds writes nothing at all.
TEST(TransferFailure, TrackDataBeyondTheEndOfTheImage) {
    constexpr const char* kBeyond = "Bad format: Track data lies beyond the end of the image";
    {
        SCOPED_TRACE("one byte short");
        const Transfer t = RunTransfer(Track(1, 2048, 2, 5, 7), 1000, 1, 1000 + 7 * 2048 - 1);
        EXPECT_TRUE(IsFormatError(t.failure, kBeyond));
        EXPECT_EQ(t.written, Bytes{});
        EXPECT_EQ(t.console, "");
    }
    {
        SCOPED_TRACE("ends with the image");
        const Transfer t = RunTransfer(Track(1, 2048, 2, 5, 7), 1000, 1, 1000 + 7 * 2048);
        EXPECT_FALSE(t.failure);
        EXPECT_EQ(t.written.size(), 7u * 2048);
    }
    {
        // pregap + track wraps to 1 in 32 bits, so the track is not truncated; its
        // real extent is far beyond any image.
        SCOPED_TRACE("sectors beyond 32 bits");
        const Transfer t = RunTransfer(Track(0, 2352, 0xFFFFFFFF, 2, 5), 0, 1, 5 * 2352);
        EXPECT_TRUE(IsFormatError(t.failure, kBeyond));
        EXPECT_EQ(t.written, Bytes{});
    }
    {
        SCOPED_TRACE("later data track missing its run-out");
        const Transfer t = RunTransfer(Track(1, 2048, 2, 5, 7), 0, 2, 5 * 2048);
        EXPECT_TRUE(IsFormatError(t.failure, kBeyond));
        EXPECT_EQ(t.written, Bytes{});
    }
}

// The image grew shorter than it was measured: the copy ends with a read failure and
// the destination holds only bytes that were read.
TEST(TransferFailure, SourceEndingDuringTheCopy) {
    const Transfer t = RunTransfer(Track(0, 2352, 0, 10, 10), 0, 1, 5 * 2352 + 100, 10 * 2352);
    EXPECT_TRUE(IsFatal(t.failure, FatalKind::ImageReadFailed, t.sourceName));
    ASSERT_TRUE(t.failure);
    EXPECT_EQ(t.failure->SystemText(), core::kUnexpectedEnd);
    EXPECT_LE(t.written.size(), 5u * 2352 + 100);
    EXPECT_TRUE(t.written == Slice(t.source, 0, t.written.size()));
}

TEST(TransferFailure, SectorWriteThatFailsNamesTheDestination) {
    std::error_code missing;
    if (!std::filesystem::exists("/dev/full", missing)) {
        GTEST_SKIP() << "no /dev/full here";
    }
    fixture::ScratchDir dir;
    platform::InputFile source = fixture::OpenBytes(dir, "disc.cdi", SourceBytes(10 * 2352));
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create("/dev/full"), 0);
    disc::ImageInfo image;
    image.imageSize = 10 * 2352;
    disc::SessionInfo session;
    session.sessionNumber = 1;
    const disc::TrackInfo track = Track(0, 2352, 2, 8, 10);
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    const auto failure = FailureOf([&] { convert::TransferTrack(source, destination, track, session, image, 0, 0); });

    EXPECT_TRUE(IsFatal(failure, FatalKind::TrackWriteFailed, "/dev/full"));
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->SystemText(), "");
}

}  // namespace
