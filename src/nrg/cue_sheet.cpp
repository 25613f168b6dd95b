#include "nrg/cue_sheet.h"

#include "nrg/chunk_output.h"

namespace nrg {

namespace {

// Cue entry, 8 bytes:
//   0  control  0x41 data track, 0x01 audio track
//   1  track    BCD track number; 0x00 lead-in, 0xAA lead-out
//   2  index    0 or 1
//   3  0x00
//   4  address  packed BCD MSF, big-endian: 0x00, minutes, seconds, frames
constexpr std::uint8_t kLeadInTrack = 0x00;
constexpr std::uint8_t kLeadOutTrack = 0xAA;

std::uint8_t ControlFor(std::uint32_t mode) {
    return mode == disc::kModeAudio ? 0x01 : 0x41;
}

void AppendEntry(HeaderStage& stage, std::uint8_t control, std::uint8_t track, std::uint8_t index, std::uint32_t lba) {
    std::uint8_t entry[8] = {control, track, index, 0x00};
    PutBigEndian32(entry, 4, LbaToMsf(lba));
    stage.Append(entry);
}

}  // namespace

void BeginCueSheet(HeaderStage& cueStage, std::uint16_t trackCount, std::uint32_t firstMode) {
    std::uint8_t head[8];
    PutTag(head, 0, "CUES");
    // Lead-in and lead-out take 8 bytes each, every track 16.
    PutBigEndian32(head, 4, (std::uint32_t{trackCount} + 1) * 16);
    cueStage.Append(head);
    // The lead-in always sits at 00:00:00.
    std::uint8_t leadIn[8] = {ControlFor(firstMode), kLeadInTrack, 0x00, 0x00};
    cueStage.Append(leadIn);
}

void AppendCueTrack(HeaderStage& cueStage, std::uint16_t trackNumber, const disc::TrackInfo& track) {
    const std::uint8_t control = ControlFor(track.mode);
    const auto number = static_cast<std::uint8_t>(ToBcd(trackNumber));
    const std::uint32_t trackProper = FitAddress(std::uint64_t{track.startLba} + track.pregapLength);
    AppendEntry(cueStage, control, number, 0x00, track.startLba);
    AppendEntry(cueStage, control, number, 0x01, trackProper);
}

void EndCueSheet(HeaderStage& cueStage, const disc::TrackInfo& lastTrack) {
    const std::uint64_t leadOut = std::uint64_t{lastTrack.startLba} + lastTrack.pregapLength + lastTrack.trackLength;
    AppendEntry(cueStage, ControlFor(lastTrack.mode), kLeadOutTrack, 0x01, FitAddress(leadOut));
}

}  // namespace nrg
