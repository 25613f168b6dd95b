#include "nrg/session_chunks.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "nrg/chunk_output.h"
#include "nrg/mode_code.h"

namespace nrg {

// "SINF", 12 bytes: tag, chunk size 4, the session's track count.
// "ETNF", 8 bytes and a 20-byte entry per described track:
//   0   offset of the track's bytes in the destination
//   4   their length
//   8   mode code
//   12  start address of the track (its first pregap sector)
//   16  0
void WriteSessionChunks(HeaderStage& daoStage, const disc::SessionInfo& session,
                        std::span<const ExtendedTrack> described) {
    std::uint8_t sessionChunk[12];
    PutTag(sessionChunk, 0, "SINF");
    PutBigEndian32(sessionChunk, 4, 4);
    PutBigEndian32(sessionChunk, 8, session.trackCount);
    daoStage.Append(sessionChunk);
    if (session.sessionNumber <= 1) {
        return;
    }

    // The whole chunk is built before any of it is written: a value that does not fit
    // leaves the stage without a piece of it.
    std::vector<std::uint8_t> chunk(8 + 20 * described.size());
    std::uint8_t head[8];
    PutTag(head, 0, "ETNF");
    PutBigEndian32(head, 4, FitNrgField(std::uint64_t{20} * described.size()));
    std::copy(std::begin(head), std::end(head), chunk.begin());
    for (std::size_t i = 0; i < described.size(); ++i) {
        const ExtendedTrack& entry = described[i];
        std::uint8_t bytes[20] = {};
        PutBigEndian32(bytes, 0, FitNrgField(entry.offset));
        PutBigEndian32(bytes, 4, FitNrgField(entry.length));
        PutBigEndian32(bytes, 8, NrgModeCode(entry.track.mode, entry.track.writtenSectorSize));
        PutBigEndian32(bytes, 12, entry.track.startLba);
        std::copy(std::begin(bytes), std::end(bytes), chunk.begin() + static_cast<std::ptrdiff_t>(8 + 20 * i));
    }
    daoStage.Append(chunk);
}

}  // namespace nrg
