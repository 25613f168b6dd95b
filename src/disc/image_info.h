// What is on the disc an image holds: its sessions and their tracks, as plain values.
// The CDI reader fills these records; the track copy and the NRG writers read them. None
// of them owns the records or keeps its place in them: where a run stands (in the
// source, in the destination, at which track) is the conversion pass's own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace disc {

inline constexpr std::uint32_t kModeAudio = 0;
inline constexpr std::uint32_t kMode1 = 1;
inline constexpr std::uint32_t kMode2 = 2;

// A whole CD sector of 2352 bytes, and behind it, where an image keeps it, the sector's
// subchannel: the 96 bytes of the eight channels P to W, interleaved as a drive reads
// them raw, or the Q channel alone in 16 bytes. The destination has room for the first
// form only, so a sector of the second is written in the first.
inline constexpr std::uint32_t kWholeSectorSize = 2352;
inline constexpr std::uint32_t kSubchannelSize = 96;
inline constexpr std::uint32_t kQSubchannelSize = 16;
inline constexpr std::uint32_t kSectorWithSubchannel = kWholeSectorSize + kSubchannelSize;  // 2448
inline constexpr std::uint32_t kSectorWithQ = kWholeSectorSize + kQSubchannelSize;          // 2368

// DiscJuggler's read mode of a track stored with its Q channel alone, in sectors of
// kSectorWithQ bytes.
inline constexpr std::uint32_t kReadModeWithQ = 3;

struct ImageInfo {
    std::int64_t imageSize = 0;      // length of the source in bytes
    std::uint16_t sessionCount = 0;  // empty sessions counted too
};

struct SessionInfo {
    std::uint16_t sessionNumber = 0;  // 1-based, empty sessions counted too
    std::uint16_t trackCount = 0;
};

// Lengths and addresses count sectors.
struct TrackInfo {
    std::uint32_t mode = 0;      // kModeAudio, kMode1 or kMode2
    std::uint32_t readMode = 0;  // how DiscJuggler read the sectors, 0 to 4 (kReadModeWithQ)
    // The bytes of one sector as the image stores it, which every position in the source
    // counts, and as the destination gets it, which every length and offset of the NRG
    // header counts. The same but for a sector stored with its Q channel alone
    // (kSectorWithQ), which is written with the whole subchannel (kSectorWithSubchannel).
    std::uint32_t storedSectorSize = 0;
    std::uint32_t writtenSectorSize = 0;
    std::uint32_t pregapLength = 0;
    std::uint32_t trackLength = 0;  // sectors after the pregap
    std::uint32_t totalLength = 0;  // sectors the image says it stores for the track
    std::uint32_t startLba = 0;     // address of the first pregap sector
    // The track's control flags as the disc's subchannel Q carries them: bit 0
    // pre-emphasis, bit 1 copy permitted, bit 2 data, bit 3 four channels.
    std::uint32_t control = 0;
    // The track's recording code (ISRC) as stored, and the word that says whether the
    // disc has one at all (0: none).
    std::array<std::uint8_t, 12> isrc = {};
    std::uint32_t isrcValid = 0;
};

// What the disc holds beside its tracks: its catalogue number (MCN) as stored, with the
// word that says whether it has one (0: none), and its CD-Text as the raw 18-byte packs
// of the lead-in (empty: none). Only a v3.5 image stores them.
struct DiscInfo {
    std::array<std::uint8_t, 13> mcn = {};
    std::uint32_t mcnValid = 0;
    std::vector<std::uint8_t> cdText;
};

inline bool IsAudio(const TrackInfo& track) {
    return track.mode == kModeAudio;
}

}  // namespace disc
