#include "nrg/session_chunks.h"

#include "nrg/mode_code.h"

namespace nrg {

namespace {

// "SINF", 12 bytes: tag, chunk size 4, the session's track count.
// "ETNF", 8 bytes and a 20-byte entry per described track:
//   0   offset of the track's bytes in the destination
//   4   their length
//   8   mode code
//   12  start address of the track (its first pregap sector)
//   16  0
constexpr std::uint32_t kSessionInfoSize = 4;
constexpr std::size_t kEntrySize = 20;

}  // namespace

ExtendedEntry FitExtendedEntry(const TrackPlace& place) {
    return ExtendedEntry{FitNrgField(place.trackProper), FitNrgField(place.end - place.trackProper)};
}

ChunkBytes SessionChunks(const PlacedSession& session) {
    ChunkBytes chunks = NewChunk("SINF", kSessionInfoSize);
    PutBigEndian32(chunks, kChunkHeadSize, session.session.trackCount);
    if (session.session.sessionNumber <= 1) {
        return chunks;
    }
    const std::size_t described = session.tracks.size();
    ChunkBytes extended = NewChunk("ETNF", FitNrgField(std::uint64_t{kEntrySize} * described));
    for (std::size_t i = 0; i < described; ++i) {
        const PlacedTrack& placed = session.tracks[i];
        const ExtendedEntry entry = FitExtendedEntry(placed.place);
        const std::size_t at = kChunkHeadSize + kEntrySize * i;
        PutBigEndian32(extended, at, entry.offset);
        PutBigEndian32(extended, at + 4, entry.length);
        PutBigEndian32(extended, at + 8, NrgModeCode(placed.track.mode, placed.track.writtenSectorSize));
        PutBigEndian32(extended, at + 12, placed.track.startLba);
    }
    chunks.insert(chunks.end(), extended.begin(), extended.end());
    return chunks;
}

}  // namespace nrg
