// "CDTX": the disc's CD-Text packs as the lead-in carries them, behind the tag and
// their length.
#pragma once

#include <cstdint>
#include <span>

#include "nrg/chunk_output.h"

namespace nrg {

ChunkBytes CdTextChunk(std::span<const std::uint8_t> packs);

}  // namespace nrg
