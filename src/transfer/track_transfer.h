// Moving each track's stored sectors from the source into the destination's data area,
// unchanged, in the order the tracks are stored.
#pragma once

#include "cdi/image_info.h"
#include "platform/file.h"

namespace transfer {

// Copies the track, or skips it when it is truncated, and leaves dataOffset at the
// source position where the next track's stored data begins.
void TransferTrack(platform::InputFile& source, platform::OutputFile& destination, cdi::TrackInfo& track,
                   const cdi::ImageInfo& image, const cdi::SessionInfo& session);

// Copies one track that is not truncated, with the progress display.
void CopyTrackData(platform::InputFile& source, platform::OutputFile& destination, cdi::TrackInfo track,
                   cdi::ImageInfo image, cdi::SessionInfo session);

// A track whose stored sectors are fewer than its pregap and track proper.
bool IsTruncated(const cdi::TrackInfo& track);

}  // namespace transfer
