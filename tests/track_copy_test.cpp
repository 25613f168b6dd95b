// One track's copy, in-process: the sectors go in large copies, yet the destination and
// the console transcript must be exactly those of a copy that reads and writes one
// sector at a time and prints each progress text just before its sector. The expected
// transcript comes from that sector-by-sector rule, as tests/support/transcript.h writes
// it out.
#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "convert/track_data.h"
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
        track.storedSectorSize = fixture::StoredSectorSize(c.sectorSizeCode);
        track.writtenSectorSize = track.storedSectorSize;
        track.pregapLength = c.pregap;
        track.trackLength = c.length;
        track.totalLength = c.pregap + c.length;
        image.imageSize = static_cast<std::int64_t>(built.bytes.size());
        session.sessionNumber = c.session;
    }

    bool LosesPregapAndRunOut() const { return session.sessionNumber > 1 && track.mode != 0; }
    std::int64_t TrackStart() const { return dataStart + std::int64_t{track.pregapLength} * track.storedSectorSize; }
    std::uint64_t Count() const { return LosesPregapAndRunOut() ? track.trackLength - 2 : track.trackLength; }

    // The source bytes a whole copy of the track writes.
    Bytes Copied() const {
        const std::int64_t from = LosesPregapAndRunOut() ? TrackStart() : dataStart;
        const std::int64_t to = TrackStart() + static_cast<std::int64_t>(Count() * track.storedSectorSize);
        return Bytes(built.bytes.begin() + from, built.bytes.begin() + to);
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
    transfer::TrackWritten written;
    {
        platform::ScopedConsoleSink capture(console);
        written =
            convert::TransferTrack(source_, destination_, image.track, image.session, image.image, image.dataStart, 0);
    }
    ASSERT_EQ(destination_.Close(), 0);

    EXPECT_EQ(console.Text(), SectorBySectorTranscript(image.Count(), image.TrackStart(), image.track.storedSectorSize,
                                                       image.image.imageSize));
    EXPECT_EQ(fixture::ReadFile(dir_.File("out.nrg")), image.Copied());
    EXPECT_EQ(written.end, image.Copied().size());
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
    Stop stop;
    // Where the copy stops, counted in the track's stored bytes from its first pregap
    // sector on.
    std::uint64_t atByte;
};

constexpr std::uint64_t kSector = 2352;

// A first-session audio track of 150 + 5000 sectors that stops part way, in the pregap, in
// the middle of a run between two texts, on the first byte of a sector whose text is due
// (so the text is printed), one byte before it (so it is not), and past the first copy.
const StopCase kStopCases[] = {
    {"FullInPregap", Stop::DestinationFull, 100 * kSector + 17},
    {"FullBetweenTexts", Stop::DestinationFull, (150 + 700) * kSector + 1000},
    {"FullAtTextSector", Stop::DestinationFull, (150 + 750) * kSector},
    {"FullJustBeforeTextSector", Stop::DestinationFull, (150 + 750) * kSector - 1},
    {"FullInSecondCopy", Stop::DestinationFull, (150 + 2400 + 300) * kSector + 5},
    {"EndsBetweenTexts", Stop::SourceEnds, (150 + 700) * kSector + 1000},
    {"EndsAtTextSector", Stop::SourceEnds, (150 + 750) * kSector},
    {"EndsInSecondCopy", Stop::SourceEnds, (150 + 4500) * kSector + 2351},
};

class StoppedTrackCopy : public testing::TestWithParam<std::tuple<StopCase, CopyWay>> {};

TEST_P(StoppedTrackCopy, PrintsTheTextsOfTheSectorsReachedAndKeepsWhatWasCopied) {
    const StopCase& stop = std::get<0>(GetParam());
    const fixture::FaultyFiles way(std::get<1>(GetParam()));
    fixture::ScratchDir dir;
    TrackImage image(TrackCase{"", 1, 0, 2, 150, 5000}, dir);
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
    const std::uint64_t pregapBytes = 150 * kSector;
    const std::string expected =
        stop.atByte < pregapBytes ? std::string()  // the line break after the track's line comes after its pregap
                                  : SectorBySectorTranscript(5000, image.TrackStart(), kSector, image.image.imageSize,
                                                             (stop.atByte - pregapBytes) / kSector);
    EXPECT_EQ(console.Text(), expected);
    const Bytes copied = image.Copied();
    EXPECT_EQ(fixture::ReadFile(dir.File("out.nrg")), Bytes(copied.begin(), copied.begin() + stop.atByte));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedTrackCopy,
                         testing::Combine(testing::ValuesIn(kStopCases), testing::ValuesIn(kWays)),
                         NameAndWay<StopCase>);

}  // namespace
