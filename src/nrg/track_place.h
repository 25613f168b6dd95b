// Where each track lies in the data area, by one rule for every session: its pregap, as
// far as the destination keeps it, then its track proper, as far as the destination
// keeps it. A track skipped as truncated adds nothing to the data area, but is described
// at the place it would have taken, so that a reader still finds every track the image
// names; the next track then begins at the same place.
#pragma once

#include <cstdint>
#include <vector>

#include "disc/image_info.h"

namespace nrg {

// Positions in the destination, 64-bit; a chunk's 32-bit field refuses what does not fit.
struct TrackPlace {
    std::uint64_t pregap = 0;       // the first byte of the track: its pregap, where written
    std::uint64_t trackProper = 0;  // the first byte of the track proper
    std::uint64_t end = 0;          // the byte after the track
};

// The track that is about to go where the data area ends so far, `dataAreaEnd`.
TrackPlace PlaceTrack(const disc::TrackInfo& track, const disc::SessionInfo& session, std::uint64_t dataAreaEnd);

// A track as the header chunks describe it.
struct PlacedTrack {
    disc::TrackInfo track;
    std::uint16_t trackNumber = 0;  // counted over the whole image, from 1, as its track line has it
    TrackPlace place;
};

// A session with tracks.
struct PlacedSession {
    disc::SessionInfo session;
    std::vector<PlacedTrack> tracks;
};

}  // namespace nrg
