/*
 * Takes one track either to the skip, when it is truncated, or through the range check, the pregap
 * copy and the copy of the track proper, in that order.
 */
#include "convert/track_step.h"

#include "platform/process/console.h"

namespace convert {

transfer::TrackReport TransferTrack(platform::InputFile& source, platform::OutputFile& destination,
                                    const disc::TrackInfo& track, const disc::SessionInfo& session,
                                    const disc::ImageInfo& image, std::int64_t dataOffset, std::uint64_t dataAreaEnd) {
    if (transfer::IsTruncated(track)) {
        platform::PrintText("\nThis track seems truncated. Skipping...");
        return transfer::SkipTrack(track, dataOffset, dataAreaEnd);
    }
    // Reached only by a track that is not truncated, and done before either copy begins.
    transfer::CheckTrackInImage(track, dataOffset, image);
    transfer::CopyPregap(source, destination, track, session, dataOffset);
    platform::PrintText("\n");
    return transfer::CopyTrackProper(source, destination, track, session, dataOffset, image);
}

}  // namespace convert
