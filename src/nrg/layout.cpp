#include "nrg/layout.h"

#include "nrg/chunk_output.h"
#include "nrg/cue_sheet.h"
#include "nrg/dao_info.h"

namespace nrg {

namespace {

// "END!" with size 0, then the footer: "NERO" and the position of the first chunk.
void AppendEnd(platform::OutputFile& destination, std::uint32_t firstChunkOffset) {
    std::uint8_t tail[16] = {};
    PutTag(tail, 0, "END!");
    PutTag(tail, 8, "NERO");
    PutBigEndian32(tail, 12, firstChunkOffset);
    AppendBytes(destination, tail);
}

}  // namespace

Layout::Layout(platform::OutputFile& destination, HeaderStages& stages) : destination_(destination), stages_(stages) {}

void Layout::FirstSessionBegins(std::uint16_t trackCount, std::uint32_t firstMode) {
    BeginCueSheet(stages_.cueStage, trackCount, firstMode);
    BeginDaoInfo(stages_.daoStage, trackCount);
}

void Layout::TrackBegins(const disc::SessionInfo& session, std::uint16_t trackNumber, const disc::TrackInfo& track,
                         std::uint64_t dataPosition) {
    if (session.sessionNumber == 1) {
        AppendCueTrack(stages_.cueStage, trackNumber, track);
        AppendDaoTrack(stages_.daoStage, track, dataPosition);
    }
}

void Layout::TrackWritten(const disc::TrackInfo& track, std::uint64_t trackStart, std::uint64_t trackBytes) {
    // A later session's chunk describes each of its tracks by its track proper: an audio
    // track's pregap is written in front of it, a data track's is not.
    described_.push_back(ExtendedTrack{track, trackStart, trackBytes});
}

void Layout::SessionEnds(const disc::SessionInfo& session, const disc::TrackInfo& lastTrack) {
    if (session.sessionNumber == 1) {
        EndCueSheet(stages_.cueStage, lastTrack);
    }
    WriteSessionChunks(stages_.daoStage, session, described_);
    described_.clear();
}

void Layout::Finish() {
    const std::uint32_t firstChunkOffset = FitNrgField(destination_.BytesWritten());
    AppendStage(destination_, stages_.cueStage);
    AppendStage(destination_, stages_.daoStage);
    AppendEnd(destination_, firstChunkOffset);
}

}  // namespace nrg
