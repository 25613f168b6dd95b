// "DAOI": the first session's disc-at-once description: the disc's catalogue number, and
// for each track its ISRC, its sector size, its kind and where its pregap, its track
// proper and its end lie in the destination.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "disc/image_info.h"
#include "nrg/chunk_output.h"
#include "nrg/track_place.h"

namespace nrg {

// A track's place as the 32-bit fields of its entry hold it; refused where it does not fit.
struct DaoOffsets {
    std::uint32_t pregap = 0;
    std::uint32_t trackProper = 0;
    std::uint32_t end = 0;
};
DaoOffsets FitDaoOffsets(const TrackPlace& place);

// The chunk for the first session's tracks. A disc's MCN and a track's ISRC go in only
// where nrg/disc_codes.h carries them; their places stay zero otherwise.
ChunkBytes DaoInfoChunk(std::span<const PlacedTrack> tracks, const disc::DiscInfo& disc);

}  // namespace nrg
