// "SINF" for every session with tracks and, for each session after the first, "ETNF"
// describing each of that session's tracks, in the order they are stored. A reader maps
// the k-th "ETNF" chunk to the k-th later session, so a session's tracks share one chunk.
#pragma once

#include <cstdint>
#include <span>

#include "disc/image_info.h"
#include "nrg/staging.h"

namespace nrg {

// A later session's track as the data area holds it.
struct ExtendedTrack {
    disc::TrackInfo track;
    std::uint64_t offset = 0;  // where its bytes begin in the destination
    std::uint64_t length = 0;  // how many bytes of it the destination holds
};

// `described` are the tracks the "ETNF" chunk of a later session describes.
void WriteSessionChunks(HeaderStage& daoStage, const disc::SessionInfo& session,
                        std::span<const ExtendedTrack> described);

}  // namespace nrg
