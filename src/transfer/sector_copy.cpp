/*
 * Picks by read mode alone between a plain byte copy and the Q expansion, both returning the same
 * kind of outcome.
 */
#include "transfer/sector_copy.h"

#include "transfer/subchannel.h"

namespace transfer {

bool WrittenAsStored(const disc::TrackInfo& track) {
    return track.readMode != disc::kReadModeWithQ;
}

platform::CopyOutcome CopySectors(platform::InputFile& source, platform::OutputFile& destination,
                                  const disc::TrackInfo& track, std::int64_t offset, std::uint64_t sectors) {
    if (WrittenAsStored(track)) {
        // CopyFrom counts bytes, not sectors: 10 sectors of 2352 bytes make 23520.
        return destination.CopyFrom(source, offset, sectors * track.storedSectorSize);
    }
    // Takes kSectorWithQ bytes per sector without consulting storedSectorSize, so the two must
    // agree for such a track.
    return CopyExpandingQ(source, destination, offset, sectors);
}

}  // namespace transfer
