// "SINF" for every session with tracks and, for each session after the first, "ETNF"
// describing that session's last track.
#pragma once

#include <cstdint>

#include "cdi/image_info.h"
#include "platform/file.h"

namespace nrg {

// `lastTrackOffset` is where the last track's data begins in the destination.
void WriteSessionChunks(platform::OutputFile& daoStage, const cdi::SessionInfo& session,
                        const cdi::TrackInfo& lastTrack, std::uint64_t lastTrackOffset);

}  // namespace nrg
