#include "transfer/track_transfer.h"

#include <algorithm>

#include "core/fatal_error.h"
#include "disc/written_sectors.h"
#include "transfer/progress.h"
#include "transfer/sector_copy.h"

namespace transfer {

using core::FatalError;
using core::FatalErrorWithReason;
using core::FatalKind;

namespace {

using disc::DropsPregapAndRunOut;
using disc::WrittenTrackSectors;

// Track sectors handed to one copy that copies rather than shares: enough that the copy
// runs at the speed of the file system, few enough (about 5.6 MB) that the progress text
// still moves on slow media.
constexpr std::uint64_t kSectorsPerCopy = 16 * ProgressInterval;

// The first track sector after `index` whose progress text is due: the texts come before
// every ProgressInterval-th sector, counted from the track's first, wherever a copy
// begins.
std::uint64_t NextTextAfter(std::uint64_t index) {
    return (index / ProgressInterval + 1) * ProgressInterval;
}

[[noreturn]] void CopyFailed(const platform::CopyOutcome& outcome, const platform::InputFile& source,
                             const platform::OutputFile& destination) {
    switch (outcome.status) {
        case platform::CopyOutcome::Status::ReadFailed:
            FatalError(FatalKind::ImageReadFailed, source.Name(), outcome.error);
        case platform::CopyOutcome::Status::SourceEnded:
            FatalErrorWithReason(FatalKind::ImageReadFailed, source.Name(), core::kUnexpectedEnd);
        case platform::CopyOutcome::Status::WriteFailed:
        case platform::CopyOutcome::Status::Done: break;
    }
    FatalError(FatalKind::TrackWriteFailed, destination.Name(), outcome.error);
}

// Copies `sectors` whole sectors from `offset` in the source, or stops the run.
void CopyOrFail(platform::InputFile& source, platform::OutputFile& destination, const disc::TrackInfo& track,
                std::int64_t offset, std::uint64_t sectors) {
    if (sectors == 0) {
        return;
    }
    const platform::CopyOutcome outcome = transfer::CopySectors(source, destination, track, offset, sectors);
    if (outcome.status != platform::CopyOutcome::Status::Done) {
        CopyFailed(outcome, source, destination);
    }
}

// Where the pregap and the track proper end in the source.
std::int64_t StoredDataEnd(const disc::TrackInfo& track, std::int64_t dataOffset) {
    return dataOffset + (std::int64_t{track.pregapLength} + track.trackLength) * track.storedSectorSize;
}

// Where the track's stored sectors end in the source. The image stores totalLength
// sectors for the track; sectors beyond the pregap and the track proper have no place on
// the disc the addresses describe, so they are not written, but the next track's data
// only begins after them.
std::int64_t NextTrackData(const disc::TrackInfo& track, std::int64_t dataOffset) {
    const std::int64_t end = StoredDataEnd(track, dataOffset);
    const std::int64_t stored = dataOffset + std::int64_t{track.totalLength} * track.storedSectorSize;
    return std::max(end, stored);
}

}  // namespace

bool IsTruncated(const disc::TrackInfo& track) {
    // A 32-bit sum, as the image's own fields are.
    return std::uint32_t(track.pregapLength + track.trackLength) > track.totalLength;
}

TrackReport SkipTrack(const disc::TrackInfo& track, std::int64_t dataOffset, std::uint64_t dataAreaEnd) {
    TrackReport skipped;
    skipped.dataAreaEnd = dataAreaEnd;
    skipped.nextTrackData = dataOffset + std::int64_t{track.totalLength} * track.storedSectorSize;
    return skipped;
}

void CheckTrackInImage(const disc::TrackInfo& track, std::int64_t dataOffset, const disc::ImageInfo& image) {
    if (StoredDataEnd(track, dataOffset) > image.imageSize) {
        FatalError(FatalKind::FormatError, "Bad format: Track data lies beyond the end of the image");
    }
}

void CopyPregap(platform::InputFile& source, platform::OutputFile& destination, const disc::TrackInfo& track,
                const disc::SessionInfo& session, std::int64_t dataOffset) {
    if (!DropsPregapAndRunOut(track, session)) {
        CopyOrFail(source, destination, track, dataOffset, track.pregapLength);
    }
}

TrackReport CopyTrackProper(platform::InputFile& source, platform::OutputFile& destination,
                            const disc::TrackInfo& track, const disc::SessionInfo& session, std::int64_t dataOffset,
                            const disc::ImageInfo& image) {
    TrackReport report;
    // Copied or not, the pregap lies in front of the track's first sector.
    const std::int64_t trackInSource = dataOffset + std::int64_t{track.pregapLength} * track.storedSectorSize;
    const std::uint32_t sectorSize = track.storedSectorSize;
    const auto sectorAt = [&](std::uint64_t index) {
        return trackInSource + static_cast<std::int64_t>(index * sectorSize);
    };

    const std::uint64_t count = WrittenTrackSectors(track, session);

    // The text due before track sector i shows the share of the track done and where in
    // the image sector i is read from. The sectors go in large copies, and after each the
    // texts for the sectors it reached are printed: the transcript is the same as when
    // every text came just before its sector, also when a copy stops part way. Where the
    // destination shares the source's blocks, the rest of the track goes in one copy.
    ProgressTexts texts;
    for (std::uint64_t index = 0; index < count;) {
        // Sectors whose subchannel is expanded pass through a buffer and share nothing.
        const bool shared = WrittenAsStored(track) && destination.SharesBlocksFrom(sectorAt(index));
        const std::uint64_t run = shared ? count - index : std::min(kSectorsPerCopy, count - index);
        const platform::CopyOutcome outcome = CopySectors(source, destination, track, sectorAt(index), run);
        const bool done = outcome.status == platform::CopyOutcome::Status::Done;
        // The sector being copied when the copy stopped was reached: its text was due.
        const std::uint64_t reached = index + outcome.copied / sectorSize;
        for (std::uint64_t due = NextTextAfter(index); due <= reached && due < count; due += ProgressInterval) {
            texts.Add(CurrentPercent(due, count), TotalPercent(sectorAt(due), image.imageSize));
        }
        texts.Print();
        if (!done) {
            CopyFailed(outcome, source, destination);
        }
        index += run;
    }
    PrintProgressErase();
    report.dataAreaEnd = destination.BytesWritten();
    report.nextTrackData = NextTrackData(track, dataOffset);
    return report;
}

}  // namespace transfer
