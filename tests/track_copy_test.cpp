// One track's copy, in-process: the sectors go in large copies, yet the destination and
// the console transcript must be exactly those of a copy that reads and writes one
// sector at a time and prints each progress text just before its sector. The expected
// transcript comes from that sector-by-sector rule, as tests/support/transcript.h writes
// it out.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "convert/track_step.h"
#include "core/fatal_error.h"
#include "disc/image_info.h"
#include "platform/files/file.h"
#include "platform/process/console.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/file_faults.h"
#include "support/file_size_limit.h"
#include "support/scratch.h"
#include "support/transcript.h"
#include "transfer/subchannel.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using Bytes = std::vector<std::uint8_t>;
using fixture::CopyWay;
using fixture::SectorBySectorTranscript;

struct TrackCase {
    const char* name;
    std::uint16_t session;
    std::uint32_t mode;
    std::uint32_t sectorSizeCode;
    std::uint32_t pregap;
    std::uint32_t length;
};

// The track under test stands second in the image, behind a small audio track, so that
// its data begins somewhere other than the start of the file.
struct TrackImage {
    explicit TrackImage(const TrackCase& c, const fixture::ScratchDir& dir) : path(dir.File("image.cdi")) {
        fixture::TrackLayout lead;
        lead.pregapLength = 150;
        lead.trackLength = 450;
        fixture::TrackLayout tested;
        tested.mode = c.mode;
        tested.sectorSizeCode = c.sectorSizeCode;
        tested.pregapLength = c.pregap;
        tested.trackLength = c.length;
        fixture::ImageLayout layout;
        layout.sessions = {{{lead}}, {{tested}}};
        built = fixture::BuildCdi(layout);
        fixture::WriteFile(path, built.bytes);

        dataStart = static_cast<std::int64_t>(built.trackDataOffsets[1]);
        track.mode = c.mode;
        track.readMode = c.sectorSizeCode;
        track.storedSectorSize = fixture::StoredSectorSize(c.sectorSizeCode);
        // Read mode 3 keeps Q alone, which is written as the whole subchannel.
        track.writtenSectorSize = c.sectorSizeCode == 3 ? 2448 : track.storedSectorSize;
        track.pregapLength = c.pregap;
        track.trackLength = c.length;
        track.totalLength = c.pregap + c.length;
        image.imageSize = static_cast<std::int64_t>(built.bytes.size());
        session.sessionNumber = c.session;
    }

    bool LosesPregapAndRunOut() const { return session.sessionNumber > 1 && track.mode != 0; }
    std::int64_t TrackStart() const { return dataStart + std::int64_t{track.pregapLength} * track.storedSectorSize; }
    std::uint64_t Count() const { return LosesPregapAndRunOut() ? track.trackLength - 2 : track.trackLength; }

    // What a whole copy of the track writes: its stored sectors, those of read mode 3
    // with their Q expanded.
    Bytes Copied() const {
        const std::int64_t from = LosesPregapAndRunOut() ? TrackStart() : dataStart;
        const std::int64_t to = TrackStart() + static_cast<std::int64_t>(Count() * track.storedSectorSize);
        const Bytes stored(built.bytes.begin() + from, built.bytes.begin() + to);
        if (track.storedSectorSize == track.writtenSectorSize) {
            return stored;
        }
        Bytes written;
        for (std::size_t at = 0; at < stored.size(); at += track.storedSectorSize) {
            transfer::QSubchannel q;
            std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(at + 2352), q.size(), q.begin());
            const transfer::Subchannel raw = transfer::ExpandQ(q);
            written.insert(written.end(), stored.begin() + static_cast<std::ptrdiff_t>(at),
                           stored.begin() + static_cast<std::ptrdiff_t>(at + 2352));
            written.insert(written.end(), raw.begin(), raw.end());
        }
        return written;
    }

    std::string path;
    fixture::BuiltImage built;
    std::int64_t dataStart = 0;  // where the track's stored data begins
    disc::TrackInfo track;
    disc::ImageInfo image;
    disc::SessionInfo session;
};

class TrackCopy : public testing::TestWithParam<std::tuple<TrackCase, CopyWay>> {
protected:
    const TrackCase& Case() const { return std::get<0>(GetParam()); }

    // Opens the source and a fresh destination.
    void Open(const std::string& sourcePath) {
        ASSERT_EQ(source_.Open(sourcePath), 0);
        ASSERT_EQ(destination_.Create(dir_.File("out.nrg")), 0);
    }

    // Every copy goes the way under test.
    const fixture::FaultyFiles way_{std::get<1>(GetParam())};
    fixture::ScratchDir dir_;
    platform::InputFile source_;
    platform::OutputFile destination_;
};

TEST_P(TrackCopy, WritesTheTrackAndTheSectorBySectorTranscript) {
    TrackImage image(Case(), dir_);
    Open(image.path);
    platform::StringConsole console;
    transfer::TrackReport written;
    {
        platform::ScopedConsoleSink capture(console);
        written =
            convert::TransferTrack(source_, destination_, image.track, image.session, image.image, image.dataStart, 0);
    }
    ASSERT_EQ(destination_.Close(), 0);

    EXPECT_EQ(console.Text(), SectorBySectorTranscript(image.Count(), image.TrackStart(), image.track.storedSectorSize,
                                                       image.image.imageSize));
    EXPECT_EQ(fixture::ReadFile(dir_.File("out.nrg")), image.Copied());
    EXPECT_EQ(written.dataAreaEnd, image.Copied().size());
    // The next track's data is taken to begin right behind this one's stored sectors.
    EXPECT_EQ(written.nextTrackData,
              image.dataStart + std::int64_t{Case().pregap + Case().length} * image.track.storedSectorSize);
}

// One copy takes 2400 sectors, so these lengths put progress texts at the first and last
// sector of a copy, in its middle, and just before the end of a track.
const TrackCase kTrackCases[] = {
    {"FirstSessionAudio", 1, 0, 2, 150, 1000},
    {"LaterSessionMode2", 2, 2, 1, 150, 1000},
    {"LaterSessionAudio", 2, 0, 2, 150, 1000},
    {"Exactly150", 1, 0, 2, 150, 150},
    {"Exactly151", 1, 0, 2, 150, 151},
    {"SeveralCopies", 1, 0, 2, 150, 2 * 2400 + 151},
    {"SeveralCopiesMode1", 1, 1, 0, 150, 2400 + 1},
    {"SeveralCopiesLaterMode2", 2, 2, 1, 150, 2 * 2400 + 2},
    // Read mode 3 expanded in batches of its own; read mode 4 in the kernel as any other.
    {"ReadMode3SeveralCopies", 1, 0, 3, 150, 2 * 2400 + 151},
    {"ReadMode3LaterMode1", 2, 1, 3, 150, 2400 + 2},
    {"ReadMode3Exactly151", 1, 2, 3, 150, 151},
    {"ReadMode4SeveralCopies", 1, 0, 4, 150, 2400 + 151},
    {"ReadMode4LaterMode2", 2, 2, 4, 150, 2 * 2400 + 2},
};

// Every case both ways, named by the case and the way.
constexpr CopyWay kWays[] = {CopyWay::Kernel, CopyWay::Buffered};

template <typename Case>
std::string NameAndWay(const testing::TestParamInfo<std::tuple<Case, CopyWay>>& info) {
    return std::string(std::get<0>(info.param).name) + fixture::WayName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackCopy, testing::Combine(testing::ValuesIn(kTrackCases), testing::ValuesIn(kWays)),
                         NameAndWay<TrackCase>);

enum class Stop { DestinationFull, SourceEnds };

struct StopCase {
    const char* name;
    std::uint32_t sectorSizeCode;
    Stop stop;
    // Where the copy stops, counted from the track's first pregap sector on: in the
    // destination's bytes where it is full, in the track's stored bytes where the source
    // ends. The two are the same but for read mode 3.
    std::uint64_t atByte;
};

constexpr std::uint64_t kSector = 2352;
constexpr std::uint64_t kWithQ = 2368;
constexpr std::uint64_t kWithSubchannel = 2448;

// A first-session audio track of 150 + 5000 sectors that stops part way, in the pregap, in
// the middle of a run between two texts, on the first byte of a sector whose text is due
// (so the text is printed), one byte before it (so it is not), and past the first copy.
// A track of read mode 3 is expanded in batches: its texts too are those of the sectors
// reached, whether the failed write was a whole batch or, at the track's end, a piece
// smaller than the output file's buffer.
const StopCase kStopCases[] = {
    {"FullInPregap", 2, Stop::DestinationFull, 100 * kSector + 17},
    {"FullBetweenTexts", 2, Stop::DestinationFull, (150 + 700) * kSector + 1000},
    {"FullAtTextSector", 2, Stop::DestinationFull, (150 + 750) * kSector},
    {"FullJustBeforeTextSector", 2, Stop::DestinationFull, (150 + 750) * kSector - 1},
    {"FullInSecondCopy", 2, Stop::DestinationFull, (150 + 2400 + 300) * kSector + 5},
    {"EndsBetweenTexts", 2, Stop::SourceEnds, (150 + 700) * kSector + 1000},
    {"EndsAtTextSector", 2, Stop::SourceEnds, (150 + 750) * kSector},
    {"EndsInSecondCopy", 2, Stop::SourceEnds, (150 + 4500) * kSector + 2351},
    {"ReadMode3FullInPregap", 3, Stop::DestinationFull, 100 * kWithSubchannel + 17},
    {"ReadMode3FullBetweenTexts", 3, Stop::DestinationFull, (150 + 700) * kWithSubchannel + 1000},
    {"ReadMode3FullAtTextSector", 3, Stop::DestinationFull, (150 + 750) * kWithSubchannel},
    {"ReadMode3FullJustBeforeTextSector", 3, Stop::DestinationFull, (150 + 750) * kWithSubchannel - 1},
    {"ReadMode3FullInSecondCopy", 3, Stop::DestinationFull, (150 + 2400 + 300) * kWithSubchannel + 5},
    {"ReadMode3FullInLastPiece", 3, Stop::DestinationFull, (150 + 4950) * kWithSubchannel + 7},
    {"ReadMode3EndsBetweenTexts", 3, Stop::SourceEnds, (150 + 700) * kWithQ + 1000},
    {"ReadMode3EndsAtTextSector", 3, Stop::SourceEnds, (150 + 750) * kWithQ},
    {"ReadMode3EndsInSecondCopy", 3, Stop::SourceEnds, (150 + 4500) * kWithQ + 2367},
};

class StoppedTrackCopy : public testing::TestWithParam<std::tuple<StopCase, CopyWay>> {};

TEST_P(StoppedTrackCopy, PrintsTheTextsOfTheSectorsReachedAndKeepsWhatWasCopied) {
    const StopCase& stop = std::get<0>(GetParam());
    const fixture::FaultyFiles way(std::get<1>(GetParam()));
    fixture::ScratchDir dir;
    TrackImage image(TrackCase{"", 1, 0, stop.sectorSizeCode, 150, 5000}, dir);
    if (stop.stop == Stop::SourceEnds) {
        // The image says it holds the whole track; the file on disk ends early.
        std::filesystem::resize_file(image.path, static_cast<std::uintmax_t>(image.dataStart) + stop.atByte);
    }
    platform::InputFile source;
    ASSERT_EQ(source.Open(image.path), 0);
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create(dir.File("out.nrg")), 0);

    platform::StringConsole console;
    core::FatalKind kind = core::FatalKind::FormatError;
    std::string reason;
    {
        platform::ScopedConsoleSink capture(console);
        std::optional<fixture::ScopedFileSizeLimit> limit;
        if (stop.stop == Stop::DestinationFull) {
            limit.emplace(stop.atByte);
        }
        try {
            convert::TransferTrack(source, destination, image.track, image.session, image.image, image.dataStart, 0);
            ADD_FAILURE() << "the copy did not stop";
        } catch (const core::FatalFailure& failure) {
            kind = failure.Kind();
            reason = failure.SystemText();
        }
    }
    ASSERT_EQ(destination.Close(), 0);

    if (stop.stop == Stop::DestinationFull) {
        EXPECT_EQ(kind, core::FatalKind::TrackWriteFailed);
        EXPECT_EQ(reason, std::strerror(EFBIG));
    } else {
        EXPECT_EQ(kind, core::FatalKind::ImageReadFailed);
        EXPECT_EQ(reason, core::kUnexpectedEnd);
    }
    const std::uint64_t stored = image.track.storedSectorSize;
    const std::uint64_t written = image.track.writtenSectorSize;
    // The sector, counted from the first of the pregap, that was being copied.
    const std::uint64_t stopSector = stop.atByte / (stop.stop == Stop::DestinationFull ? written : stored);
    const std::string expected = stopSector < 150
                                     ? std::string()  // the line break after the track's line comes after its pregap
                                     : SectorBySectorTranscript(5000, image.TrackStart(), image.track.storedSectorSize,
                                                                image.image.imageSize, stopSector - 150);
    EXPECT_EQ(console.Text(), expected);
    // What did arrive is written; of sectors to expand, the whole ones.
    const std::uint64_t kept = stop.stop == Stop::SourceEnds && stored != written ? stopSector * written : stop.atByte;
    const Bytes copied = image.Copied();
    EXPECT_EQ(fixture::ReadFile(dir.File("out.nrg")),
              Bytes(copied.begin(), copied.begin() + static_cast<std::ptrdiff_t>(kept)));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedTrackCopy,
                         testing::Combine(testing::ValuesIn(kStopCases), testing::ValuesIn(kWays)),
                         NameAndWay<StopCase>);

}  // namespace
