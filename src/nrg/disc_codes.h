// The two codes a disc may carry beside its tracks, and when the header carries them:
// only when the image says the disc has one and it has the form readers expect, since a
// reader shows whatever it finds in their places.
#pragma once

#include <array>
#include <cstdint>

#include "disc/image_info.h"

namespace nrg {

// An ISRC: country and owner in 5 capital letters or digits, then year and serial in 7
// digits.
bool IsIsrc(const std::array<std::uint8_t, 12>& code);

// A catalogue number (MCN, the disc's UPC/EAN): 13 digits.
bool IsMcn(const std::array<std::uint8_t, 13>& code);

// Carried: the image says there is one and its form is right. Left out with a warning:
// the image says there is one, but its form is wrong.
inline bool CarriesIsrc(const disc::TrackInfo& track) {
    return track.isrcValid != 0 && IsIsrc(track.isrc);
}
inline bool IsrcLeftOut(const disc::TrackInfo& track) {
    return track.isrcValid != 0 && !IsIsrc(track.isrc);
}
inline bool CarriesMcn(const disc::DiscInfo& disc) {
    return disc.mcnValid != 0 && IsMcn(disc.mcn);
}
inline bool McnLeftOut(const disc::DiscInfo& disc) {
    return disc.mcnValid != 0 && !IsMcn(disc.mcn);
}

}  // namespace nrg
