// The NRG code for a track's kind of sectors, used by "DAOI" and "ETNF". Each code
// fixes the sector size a reader expects, so a data track must carry the code of its
// own mode and size or every sector is read from the wrong place.
#pragma once

#include <cstdint>

#include "disc/image_info.h"

namespace nrg {

constexpr std::uint8_t NrgModeCode(std::uint32_t mode, std::uint32_t sectorSize) {
    // A whole sector with its 96 bytes of subchannel has a code of its own for each kind.
    if (sectorSize == disc::kSectorWithSubchannel) {
        return mode == disc::kModeAudio ? 0x10 : mode == disc::kMode1 ? 0x0F : 0x11;
    }
    if (mode == disc::kModeAudio) {
        return 7;
    }
    if (mode == disc::kMode1) {
        // Mode1 in 2336-byte sectors has no code of its own; it keeps the Mode2 one.
        return sectorSize == 2048 ? 0 : sectorSize == 2352 ? 5 : 3;
    }
    return sectorSize == 2048 ? 2 : sectorSize == 2352 ? 6 : 3;
}

static_assert(NrgModeCode(disc::kModeAudio, 2352) == 7 && NrgModeCode(disc::kMode2, 2336) == 3);
static_assert(NrgModeCode(disc::kMode1, 2048) == 0 && NrgModeCode(disc::kMode1, 2352) == 5);
static_assert(NrgModeCode(disc::kMode2, 2352) == 6 && NrgModeCode(disc::kMode2, 2048) == 2);
static_assert(NrgModeCode(disc::kModeAudio, 2448) == 0x10 && NrgModeCode(disc::kMode1, 2448) == 0x0F &&
              NrgModeCode(disc::kMode2, 2448) == 0x11);

}  // namespace nrg
