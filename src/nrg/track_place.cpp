/*
 * Turns a track's written sector counts into byte positions, each built on the one before.
 */
#include "nrg/track_place.h"

#include "disc/written_sectors.h"

namespace nrg {

TrackPlace PlaceTrack(const disc::TrackInfo& track, const disc::SessionInfo& session, std::uint64_t dataAreaEnd) {
    // Held in 64 bits so the products below cannot wrap at 4 GiB.
    const std::uint64_t sectorSize = track.writtenSectorSize;
    TrackPlace place;
    place.pregap = dataAreaEnd;
    place.trackProper = dataAreaEnd + disc::WrittenPregapSectors(track, session) * sectorSize;
    place.end = place.trackProper + disc::WrittenTrackSectors(track, session) * sectorSize;
    return place;
}

}  // namespace nrg
