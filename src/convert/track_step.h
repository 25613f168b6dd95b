// The pass's step for one track's data: the track line is printed, and the track goes
// into the destination's data area or is skipped as truncated.
#pragma once

#include <cstdint>

#include "disc/image_info.h"
#include "platform/files/file.h"
#include "transfer/track_transfer.h"

namespace convert {

// Copies the track whose stored data begins at `dataOffset` in the source, or skips it
// when it is truncated, saying so; `dataAreaEnd` is where the data area ends so far.
// The line break that ends the track line comes once the pregap is in, and the progress
// counter draws below it.
transfer::TrackReport TransferTrack(platform::InputFile& source, platform::OutputFile& destination,
                                    const disc::TrackInfo& track, const disc::SessionInfo& session,
                                    const disc::ImageInfo& image, std::int64_t dataOffset, std::uint64_t dataAreaEnd);

}  // namespace convert
