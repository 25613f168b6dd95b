#include "nrg/cue_sheet.h"

namespace nrg {

namespace {

// Cue entry, 8 bytes:
//   0  control  flags in the high nibble, ADR 1 in the low one; the lead-in and the
//              lead-out take 0x41 after a data track, 0x01 after an audio track
//   1  track    BCD track number; 0x00 lead-in, 0xAA lead-out
//   2  index    0 or 1
//   3  0x00
//   4  address  packed BCD MSF, big-endian: 0x00, minutes, seconds, frames
constexpr std::size_t kEntrySize = 8;
constexpr std::uint8_t kLeadInTrack = 0x00;
constexpr std::uint8_t kLeadOutTrack = 0xAA;
constexpr std::uint8_t kAdrPosition = 0x01;

// The flag a data track always has, and those an image may give each kind: an audio
// track pre-emphasis, copy permitted and four channels; a data track its bits 0
// (recorded incrementally) and 1 (copy permitted), bit 3 meaning nothing there.
constexpr std::uint32_t kDataFlag = 0x4, kAudioFlags = 0x0B, kDataFlags = 0x03, kLargestFlags = 0x0F;

std::uint8_t LeadControl(std::uint32_t mode) {
    return mode == disc::kModeAudio ? 0x01 : 0x41;
}

void PutEntry(ChunkBytes& chunk, std::size_t& at, std::uint8_t control, std::uint8_t track, std::uint8_t index,
              std::uint32_t lba) {
    chunk[at] = control;
    chunk[at + 1] = track;
    chunk[at + 2] = index;
    PutBigEndian32(chunk, at + 4, LbaToMsf(lba));
    at += kEntrySize;
}

}  // namespace

std::uint32_t TrackFlags(const disc::TrackInfo& track) {
    // A word that is not four flags is no flags.
    const std::uint32_t flags = track.control > kLargestFlags ? 0 : track.control;
    return disc::IsAudio(track) ? flags & kAudioFlags : flags & kDataFlags;
}

std::uint8_t CueControl(const disc::TrackInfo& track) {
    const std::uint32_t nibble = disc::IsAudio(track) ? TrackFlags(track) : kDataFlag | TrackFlags(track);
    return static_cast<std::uint8_t>(nibble << 4 | kAdrPosition);
}

std::uint32_t TrackProperAddress(const disc::TrackInfo& track) {
    return FitAddress(std::uint64_t{track.startLba} + track.pregapLength);
}

std::uint32_t LeadOutAddress(const disc::TrackInfo& lastTrack) {
    return FitAddress(std::uint64_t{lastTrack.startLba} + lastTrack.pregapLength + lastTrack.trackLength);
}

ChunkBytes CueSheetChunk(std::span<const PlacedTrack> tracks) {
    // Lead-in and lead-out take 8 bytes each, every track 16.
    ChunkBytes chunk = NewChunk("CUES", FitNrgField((std::uint64_t{tracks.size()} + 1) * 2 * kEntrySize));
    std::size_t at = kChunkHeadSize;
    // The lead-in always sits at 00:00:00.
    PutEntry(chunk, at, LeadControl(tracks.front().track.mode), kLeadInTrack, 0, 0);
    for (const PlacedTrack& placed : tracks) {
        const disc::TrackInfo& track = placed.track;
        const auto number = static_cast<std::uint8_t>(ToBcd(placed.trackNumber));
        PutEntry(chunk, at, CueControl(track), number, 0, track.startLba);
        PutEntry(chunk, at, CueControl(track), number, 1, TrackProperAddress(track));
    }
    const disc::TrackInfo& last = tracks.back().track;
    PutEntry(chunk, at, LeadControl(last.mode), kLeadOutTrack, 1, LeadOutAddress(last));
    return chunk;
}

}  // namespace nrg
