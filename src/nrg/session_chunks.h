// "SINF" for every session with tracks and, for each session after the first, "ETNF"
// describing each of that session's tracks, in the order they are stored. A reader maps
// the k-th "ETNF" chunk to the k-th later session, so a session's tracks share one chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "nrg/chunk_output.h"
#include "nrg/track_place.h"

namespace nrg {

// A later session's track as its "ETNF" entry holds it: by its track proper, which a
// reader takes as the track's bytes (a later audio track's pregap lies in front of it).
struct ExtendedEntry {
    std::uint32_t offset = 0;  // where the track proper begins in the destination
    std::uint32_t length = 0;  // its bytes there
};
// Refused where a value does not fit its 32-bit field.
ExtendedEntry FitExtendedEntry(const TrackPlace& place);

// "SINF", and for a later session its "ETNF".
ChunkBytes SessionChunks(const PlacedSession& session);

}  // namespace nrg
