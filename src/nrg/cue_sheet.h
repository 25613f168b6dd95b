// "CUES": the first session as 8-byte entries, a lead-in, two per track (index 0 at the
// start of the pregap, index 1 at the track proper) and a lead-out.
#pragma once

#include <cstdint>

#include "disc/image_info.h"
#include "nrg/staging.h"

namespace nrg {

// Tag, chunk size and the lead-in entry, whose control byte follows the first track.
void BeginCueSheet(HeaderStage& cueStage, std::uint16_t trackCount, std::uint32_t firstMode);
// `trackNumber` counts the tracks of the whole image, from 1. Addresses past 32 bits are
// refused, here and in the lead-out.
void AppendCueTrack(HeaderStage& cueStage, std::uint16_t trackNumber, const disc::TrackInfo& track);
// The lead-out entry, at the first sector after the last track.
void EndCueSheet(HeaderStage& cueStage, const disc::TrackInfo& lastTrack);

}  // namespace nrg
