// Moving each track's stored sectors from the source into the destination's data area,
// unchanged, in the order the tracks are stored.
#pragma once

#include <cstdint>

#include "cdi/image_info.h"
#include "platform/files/file.h"

namespace transfer {

// What one track's data step put into the destination. The copy is where it is decided
// which of a track's sectors are written; the header chunks that describe the track take
// its bytes from here.
struct TrackWritten {
    std::uint64_t trackStart = 0;  // destination position of the track proper (after a written pregap)
    // Bytes of the track proper the destination holds. For a track skipped as truncated,
    // those its copy would have written, so that it is still described by its descriptor.
    std::uint64_t trackBytes = 0;
};

// Copies the track, or skips it when it is truncated, and leaves dataOffset at the
// source position where the next track's stored data begins.
TrackWritten TransferTrack(platform::InputFile& source, platform::OutputFile& destination, cdi::TrackInfo& track,
                           const cdi::ImageInfo& image, const cdi::SessionInfo& session);

// Copies one track that is not truncated, with the progress display.
TrackWritten CopyTrackData(platform::InputFile& source, platform::OutputFile& destination, cdi::TrackInfo track,
                           cdi::ImageInfo image, cdi::SessionInfo session);

// A track whose stored sectors are fewer than its pregap and track proper.
bool IsTruncated(const cdi::TrackInfo& track);

}  // namespace transfer
