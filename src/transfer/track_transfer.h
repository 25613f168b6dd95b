// Moving each track's stored sectors from the source into the destination's data area,
// in the order the tracks are stored: unchanged, but for sectors stored with their Q
// channel alone, which get the whole subchannel (subchannel.h). Which of a track's
// sectors are written is disc/written_sectors.h's rule; the pass says where in the source
// the track's data begins, and takes from the report where the next one's does.
#pragma once

#include <cstdint>

#include "disc/image_info.h"
#include "platform/files/file.h"

namespace transfer {

// What one track's data step put into the destination: where the pass goes on from.
// Where the track itself lies is the header chunks' rule (nrg/track_place.h), which the
// copy's bytes follow (disc/written_sectors.h).
struct TrackReport {
    std::uint64_t dataAreaEnd = 0;  // where the data area ends after the step
    // Source position where the next track's stored data begins.
    std::int64_t nextTrackData = 0;
};

// A track whose stored sectors are fewer than its pregap and track proper.
bool IsTruncated(const disc::TrackInfo& track);

// A truncated track: nothing is written; the next track's data begins after the sectors
// the image stores for this one.
TrackReport SkipTrack(const disc::TrackInfo& track, std::int64_t dataOffset, std::uint64_t dataAreaEnd);

// Refuses a track whose stored data, from `dataOffset` on, would reach past the end of
// the image: a damaged descriptor must not make the tool write gigabytes of sectors it
// never read.
void CheckTrackInImage(const disc::TrackInfo& track, std::int64_t dataOffset, const disc::ImageInfo& image);

// Copies the pregap where the destination keeps it.
void CopyPregap(platform::InputFile& source, platform::OutputFile& destination, const disc::TrackInfo& track,
                const disc::SessionInfo& session, std::int64_t dataOffset);

// Copies the track proper, drawing the progress counter as it goes.
TrackReport CopyTrackProper(platform::InputFile& source, platform::OutputFile& destination,
                            const disc::TrackInfo& track, const disc::SessionInfo& session, std::int64_t dataOffset,
                            const disc::ImageInfo& image);

}  // namespace transfer
