// Which of a track's sectors an NRG image holds. The copy writes them and the header
// chunks describe them, both by these two counts.
#pragma once

#include <cstdint>

#include "disc/image_info.h"

namespace disc {

// Later sessions are burnt track-at-once after the first: a data track there gets its
// pregap and its last two sectors (the run-out) from the recorder, so neither is kept.
inline bool DropsPregapAndRunOut(const TrackInfo& track, const SessionInfo& session) {
    return session.sessionNumber > 1 && !IsAudio(track);
}

inline constexpr std::uint64_t kRunOutSectors = 2;

inline std::uint64_t WrittenPregapSectors(const TrackInfo& track, const SessionInfo& session) {
    return DropsPregapAndRunOut(track, session) ? 0 : track.pregapLength;
}

// The sectors of the track proper that are kept. A data track of fewer than two sectors
// in a later session keeps nothing.
inline std::uint64_t WrittenTrackSectors(const TrackInfo& track, const SessionInfo& session) {
    const std::uint64_t count = track.trackLength;
    if (DropsPregapAndRunOut(track, session)) {
        return count >= kRunOutSectors ? count - kRunOutSectors : 0;
    }
    return count;
}

}  // namespace disc
