#include "transfer/track_transfer.h"

#include <algorithm>

#include "frontend/fatal_error.h"
#include "platform/console.h"
#include "transfer/progress.h"

namespace transfer {

using frontend::FatalError;
using frontend::FatalErrorWithReason;
using frontend::FatalKind;

namespace {

// Later sessions are burnt track-at-once after the first: a data track there gets its
// pregap and its last two sectors (the run-out) from the recorder, so neither is copied.
bool DropsPregapAndRunOut(const cdi::TrackInfo& track, const cdi::SessionInfo& session) {
    return session.sessionNumber > 1 && !cdi::IsAudio(track);
}

constexpr std::uint64_t kRunOutSectors = 2;

// Copies `sectors` whole sectors from `offset` in the source.
void CopySectors(platform::InputFile& source, platform::OutputFile& destination, std::int64_t offset,
                 std::uint64_t sectors, std::uint32_t sectorSize) {
    if (sectors == 0) {
        return;
    }
    const platform::CopyOutcome outcome = destination.CopyFrom(source, offset, sectors * sectorSize);
    switch (outcome.status) {
        case platform::CopyOutcome::Status::Done:
            return;
        case platform::CopyOutcome::Status::ReadFailed:
            FatalError(FatalKind::ImageReadFailed, source.Name(), outcome.error);
        case platform::CopyOutcome::Status::SourceEnded:
            FatalErrorWithReason(FatalKind::ImageReadFailed, source.Name(), frontend::kUnexpectedEnd);
        case platform::CopyOutcome::Status::WriteFailed:
            FatalError(FatalKind::TrackWriteFailed, destination.Name(), outcome.error);
    }
}

}  // namespace

bool IsTruncated(const cdi::TrackInfo& track) {
    // A 32-bit sum, as the image's own fields are.
    return std::uint32_t(track.pregapLength + track.trackLength) > track.totalLength;
}

void TransferTrack(platform::InputFile& source, platform::OutputFile& destination, cdi::TrackInfo& track,
                   const cdi::ImageInfo& image, const cdi::SessionInfo& session) {
    if (IsTruncated(track)) {
        platform::PrintText("\nThis track seems truncated. Skipping...");
        track.dataOffset += std::int64_t{track.totalLength} * track.sectorSize;
        return;
    }
    const std::int64_t end =
        track.dataOffset + (std::int64_t{track.pregapLength} + track.trackLength) * track.sectorSize;
    // Checked before anything is written: a damaged descriptor must not make the tool
    // write gigabytes of sectors it never read.
    if (end > image.imageSize) {
        FatalError(FatalKind::FormatError, "Bad format: Track data lies beyond the end of the image");
    }
    CopyTrackData(source, destination, track, image, session);
    track.dataOffset = end;
}

void CopyTrackData(platform::InputFile& source, platform::OutputFile& destination, cdi::TrackInfo track,
                   cdi::ImageInfo image, cdi::SessionInfo session) {
    const bool dropped = DropsPregapAndRunOut(track, session);
    std::int64_t position = track.dataOffset;
    if (!dropped) {
        CopySectors(source, destination, position, track.pregapLength, track.sectorSize);
    }
    position += std::int64_t{track.pregapLength} * track.sectorSize;

    std::uint64_t count = track.trackLength;
    if (dropped) {
        count = count >= kRunOutSectors ? count - kRunOutSectors : 0;
    }

    platform::PrintText("\n");
    // The copy runs from one progress point to the next; the text due before sector i
    // shows the share of the track done and where in the image sector i is read from.
    for (std::uint64_t index = 0; index < count;) {
        if (index > 0) {
            PrintProgress(CurrentPercent(index, count), TotalPercent(position, image.imageSize));
        }
        const std::uint64_t run = std::min<std::uint64_t>(ProgressInterval, count - index);
        CopySectors(source, destination, position, run, track.sectorSize);
        position += static_cast<std::int64_t>(run * track.sectorSize);
        index += run;
    }
    PrintProgressErase();
}

}  // namespace transfer
