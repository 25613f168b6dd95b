/*
 * Copies the packs unchanged behind a head holding their byte count, refused past 32 bits.
 */
#include "nrg/cd_text_chunk.h"

#include <algorithm>

namespace nrg {

ChunkBytes CdTextChunk(std::span<const std::uint8_t> packs) {
    ChunkBytes chunk = NewChunk("CDTX", FitNrgField(packs.size()));
    std::copy(packs.begin(), packs.end(), chunk.begin() + kChunkHeadSize);
    return chunk;
}

}  // namespace nrg
