// The records one conversion pass fills as it reads a DiscJuggler image. Plain values,
// all zero at the start of a run.
#pragma once

#include <cstdint>

#include "cdi/versions.h"

namespace cdi {

struct ImageInfo {
    std::uint32_t version = 0;
    // Absolute position of the image header. v2 and v3 store it in the trailer; v3.5
    // stores the header's length counted back from the end of the file instead.
    std::uint64_t headerOffset = 0;
    std::int64_t imageSize = 0;  // length of the source in bytes
    std::uint16_t sessionCount = 0;
};

struct SessionInfo {
    std::uint16_t sessionNumber = 0;  // 1-based, empty sessions counted too
    std::uint16_t trackCount = 0;
};

// Lengths and addresses count sectors; dataOffset is a byte position in the source.
struct TrackInfo {
    std::uint16_t trackNumber = 0;  // counted across all sessions
    std::int64_t dataOffset = 0;    // where the track's stored sectors begin, pregap first
    std::uint32_t mode = 0;         // 0 audio, 1 Mode1, 2 Mode2
    std::uint32_t sectorSize = 0;   // 2048, 2336 or 2352
    std::uint32_t sectorSizeCode = 0;
    std::uint32_t trackLength = 0;  // sectors after the pregap
    std::uint32_t pregapLength = 0;
    std::uint32_t totalLength = 0;  // sectors the image claims to store
    std::uint32_t startLba = 0;     // address of the first pregap sector
    std::uint8_t nameLength = 0;
};

inline constexpr std::uint32_t kModeAudio = 0;
inline constexpr std::uint32_t kMode1 = 1;
inline constexpr std::uint32_t kMode2 = 2;

inline bool IsAudio(const TrackInfo& track) {
    return track.mode == kModeAudio;
}

}  // namespace cdi
