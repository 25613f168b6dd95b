#include "nrg/session_chunks.h"

#include "nrg/chunk_output.h"
#include "nrg/mode_code.h"

namespace nrg {

namespace {

// Bytes the data area holds of a later session's track: a data track there loses its
// last two sectors (the run-out the recorder writes itself), an audio track keeps all.
// A data track of fewer than two sectors keeps nothing.
std::uint64_t WrittenTrackBytes(const cdi::TrackInfo& track) {
    std::uint64_t sectors = track.trackLength;
    if (!cdi::IsAudio(track)) {
        sectors = sectors >= 2 ? sectors - 2 : 0;
    }
    return sectors * track.sectorSize;
}

}  // namespace

void WriteSessionChunks(platform::OutputFile& daoStage, const cdi::SessionInfo& session,
                        const cdi::TrackInfo& lastTrack, std::uint64_t lastTrackOffset) {
    std::uint8_t sessionChunk[12];
    PutTag(sessionChunk, 0, "SINF");
    PutBigEndian32(sessionChunk, 4, 4);
    PutBigEndian32(sessionChunk, 8, session.trackCount);
    AppendBytes(daoStage, sessionChunk);
    if (session.sessionNumber <= 1) {
        return;
    }

    // "ETNF" with one 20-byte entry: offset, length, mode, start address, 0.
    std::uint8_t trackChunk[28] = {};
    PutTag(trackChunk, 0, "ETNF");
    PutBigEndian32(trackChunk, 4, 20);
    PutBigEndian32(trackChunk, 8, FitNrgField(lastTrackOffset));
    PutBigEndian32(trackChunk, 12, FitNrgField(WrittenTrackBytes(lastTrack)));
    PutBigEndian32(trackChunk, 16, NrgModeCode(lastTrack.mode, lastTrack.sectorSize));
    PutBigEndian32(trackChunk, 20, lastTrack.startLba);
    AppendBytes(daoStage, trackChunk);
}

}  // namespace nrg
