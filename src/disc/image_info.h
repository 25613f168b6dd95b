// What is on the disc an image holds: its sessions and their tracks, as plain values.
// The CDI reader fills these records; the track copy and the NRG writers read them. None
// of them owns the records or keeps its place in them: where a run stands (in the
// source, in the destination, at which track) is the conversion pass's own.
#pragma once

#include <cstdint>

namespace disc {

inline constexpr std::uint32_t kModeAudio = 0;
inline constexpr std::uint32_t kMode1 = 1;
inline constexpr std::uint32_t kMode2 = 2;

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
    std::uint32_t mode = 0;  // kModeAudio, kMode1 or kMode2
    // The bytes of one sector as the image stores it, which every position in the source
    // counts, and as the destination gets it, which every length and offset of the NRG
    // header counts. The same for the sector sizes read today (2048, 2336, 2352); they
    // part where a stored sector carries subchannel in a form the destination does not.
    std::uint32_t storedSectorSize = 0;
    std::uint32_t writtenSectorSize = 0;
    std::uint32_t pregapLength = 0;
    std::uint32_t trackLength = 0;  // sectors after the pregap
    std::uint32_t totalLength = 0;  // sectors the image says it stores for the track
    std::uint32_t startLba = 0;     // address of the first pregap sector
};

inline bool IsAudio(const TrackInfo& track) {
    return track.mode == kModeAudio;
}

}  // namespace disc
