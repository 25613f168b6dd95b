// "DAOI": for each track of the first session, its sector size, its kind and where its
// pregap, its track proper and its end lie in the destination.
#pragma once

#include <cstdint>

#include "disc/image_info.h"
#include "nrg/staging.h"

namespace nrg {

void BeginDaoInfo(HeaderStage& daoStage, std::uint16_t trackCount);

// `destinationOffset` is where the track's data begins in the destination: the bytes
// written to the data area before it. Its sectors are counted as the destination gets
// them.
void AppendDaoTrack(HeaderStage& daoStage, const disc::TrackInfo& track, std::uint64_t destinationOffset);

}  // namespace nrg
