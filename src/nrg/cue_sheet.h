// "CUES": the first session as 8-byte entries, a lead-in, two per track (index 0 at the
// start of the pregap, index 1 at the track proper) and a lead-out.
#pragma once

#include <cstdint>
#include <span>

#include "disc/image_info.h"
#include "nrg/chunk_output.h"
#include "nrg/track_place.h"

namespace nrg {

// The flags of its own a track's cue entries carry, beyond the data flag every data
// track has: an audio track's pre-emphasis, copy permitted and four channels, a data
// track's bits 0 and 1. 0 for a track with none.
std::uint32_t TrackFlags(const disc::TrackInfo& track);

// The control byte of a track's two entries: the track's flags in the high nibble, as
// the disc's subchannel Q has them, and 1 (ADR, a position) in the low one.
std::uint8_t CueControl(const disc::TrackInfo& track);

// The addresses of a track proper and of the lead-out after `lastTrack`. Addresses past
// 32 bits are refused.
std::uint32_t TrackProperAddress(const disc::TrackInfo& track);
std::uint32_t LeadOutAddress(const disc::TrackInfo& lastTrack);

// The chunk for the first session's tracks, at least one.
ChunkBytes CueSheetChunk(std::span<const PlacedTrack> tracks);

}  // namespace nrg
