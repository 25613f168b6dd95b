#include "transfer/track_transfer.h"

#include <algorithm>

#include "core/fatal_error.h"
#include "platform/process/console.h"
#include "transfer/progress.h"

namespace transfer {

using core::FatalError;
using core::FatalErrorWithReason;
using core::FatalKind;

namespace {

// Later sessions are burnt track-at-once after the first: a data track there gets its
// pregap and its last two sectors (the run-out) from the recorder, so neither is copied.
bool DropsPregapAndRunOut(const cdi::TrackInfo& track, const cdi::SessionInfo& session) {
    return session.sessionNumber > 1 && !cdi::IsAudio(track);
}

constexpr std::uint64_t kRunOutSectors = 2;

// The sectors of the track proper that are written. A data track of fewer than two
// sectors in a later session keeps nothing.
std::uint64_t WrittenTrackSectors(const cdi::TrackInfo& track, const cdi::SessionInfo& session) {
    const std::uint64_t count = track.trackLength;
    if (DropsPregapAndRunOut(track, session)) {
        return count >= kRunOutSectors ? count - kRunOutSectors : 0;
    }
    return count;
}

// Track sectors handed to one copy: enough that the copy runs at the speed of the file
// system, few enough (about 5.6 MB) that the progress text still moves on slow media.
constexpr std::uint64_t kSectorsPerCopy = 16 * ProgressInterval;
static_assert(kSectorsPerCopy % ProgressInterval == 0, "every copy but a track's last ends at a progress point");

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

// Copies `sectors` whole sectors from `offset` in the source.
void CopySectors(platform::InputFile& source, platform::OutputFile& destination, std::int64_t offset,
                 std::uint64_t sectors, std::uint32_t sectorSize) {
    if (sectors == 0) {
        return;
    }
    const platform::CopyOutcome outcome = destination.CopyFrom(source, offset, sectors * sectorSize);
    if (outcome.status != platform::CopyOutcome::Status::Done) {
        CopyFailed(outcome, source, destination);
    }
}

}  // namespace

bool IsTruncated(const cdi::TrackInfo& track) {
    // A 32-bit sum, as the image's own fields are.
    return std::uint32_t(track.pregapLength + track.trackLength) > track.totalLength;
}

TrackWritten TransferTrack(platform::InputFile& source, platform::OutputFile& destination, cdi::TrackInfo& track,
                           const cdi::ImageInfo& image, const cdi::SessionInfo& session) {
    if (IsTruncated(track)) {
        platform::PrintText("\nThis track seems truncated. Skipping...");
        track.dataOffset += std::int64_t{track.totalLength} * track.sectorSize;
        return TrackWritten{destination.BytesWritten(), WrittenTrackSectors(track, session) * track.sectorSize};
    }
    const std::int64_t end =
        track.dataOffset + (std::int64_t{track.pregapLength} + track.trackLength) * track.sectorSize;
    // Checked before anything is written: a damaged descriptor must not make the tool
    // write gigabytes of sectors it never read.
    if (end > image.imageSize) {
        FatalError(FatalKind::FormatError, "Bad format: Track data lies beyond the end of the image");
    }
    const TrackWritten written = CopyTrackData(source, destination, track, image, session);
    // The image stores totalLength sectors for the track. Sectors beyond the pregap and
    // the track proper have no place on the disc the addresses describe, so they are not
    // written, but the next track's data only begins after them.
    const std::int64_t stored = track.dataOffset + std::int64_t{track.totalLength} * track.sectorSize;
    track.dataOffset = std::max(end, stored);
    return written;
}

TrackWritten CopyTrackData(platform::InputFile& source, platform::OutputFile& destination, cdi::TrackInfo track,
                           cdi::ImageInfo image, cdi::SessionInfo session) {
    TrackWritten written;
    if (!DropsPregapAndRunOut(track, session)) {
        CopySectors(source, destination, track.dataOffset, track.pregapLength, track.sectorSize);
    }
    written.trackStart = destination.BytesWritten();
    // Copied or not, the pregap lies in front of the track's first sector.
    const std::int64_t trackStart = track.dataOffset + std::int64_t{track.pregapLength} * track.sectorSize;
    const auto sectorAt = [&](std::uint64_t index) {
        return trackStart + static_cast<std::int64_t>(index * track.sectorSize);
    };

    const std::uint64_t count = WrittenTrackSectors(track, session);

    platform::PrintText("\n");
    // The text due before track sector i shows the share of the track done and where in
    // the image sector i is read from. The sectors go in large copies, and after each the
    // texts for the sectors it reached are printed: the transcript is the same as when
    // every text came just before its sector, also when a copy stops part way.
    for (std::uint64_t index = 0; index < count;) {
        const std::uint64_t run = std::min(kSectorsPerCopy, count - index);
        const platform::CopyOutcome outcome = destination.CopyFrom(source, sectorAt(index), run * track.sectorSize);
        const bool done = outcome.status == platform::CopyOutcome::Status::Done;
        // The sector being copied when the copy stopped was reached: its text was due.
        const std::uint64_t reached = done ? index + run : index + outcome.copied / track.sectorSize;
        for (std::uint64_t due = index + ProgressInterval; due <= reached && due < count; due += ProgressInterval) {
            PrintProgress(CurrentPercent(due, count), TotalPercent(sectorAt(due), image.imageSize));
        }
        if (!done) {
            CopyFailed(outcome, source, destination);
        }
        index += run;
    }
    PrintProgressErase();
    written.trackBytes = destination.BytesWritten() - written.trackStart;
    return written;
}

}  // namespace transfer
