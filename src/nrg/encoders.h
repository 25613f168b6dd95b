// The encodings the NRG header chunks carry.
#pragma once

#include <array>
#include <cstdint>

namespace nrg {

// NRG stores every number most significant byte first, whatever the host.
constexpr std::array<std::uint8_t, 4> ToBigEndian32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

constexpr std::array<std::uint8_t, 2> ToBigEndian16(std::uint16_t v) {
    return {std::uint8_t(v >> 8), std::uint8_t(v)};
}

// One packed BCD byte: tens in the high nibble, units in the low one. Values of 100 and
// more are not refused; they keep only 8 bits and are no longer valid BCD.
constexpr std::uint32_t ToBcd(std::uint32_t v) {
    return ((v / 10) * 16 + v % 10) & 0xFF;
}

// A sector address as packed BCD minutes, seconds and frames (75 frames a second),
// taken as it is: sector 0 is 00:00:00, without the 150-sector lead-in offset.
constexpr std::uint32_t LbaToMsf(std::uint32_t lba) {
    const std::uint32_t minutes = lba / 4500;
    const std::uint32_t seconds = (lba % 4500) / 75;
    const std::uint32_t frames = lba % 75;
    return ToBcd(minutes) << 16 | ToBcd(seconds) << 8 | ToBcd(frames);
}

static_assert(ToBigEndian32(352800) == std::array<std::uint8_t, 4>{0x00, 0x05, 0x62, 0x20});
static_assert(ToBigEndian16(2448) == std::array<std::uint8_t, 2>{0x09, 0x90});
static_assert(ToBigEndian32(0x12345678) == std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78});
static_assert(ToBcd(42) == 0x42 && ToBcd(100) == 0xA0 && ToBcd(160) == 0x00 && ToBcd(256) == 0x96);
static_assert(LbaToMsf(150) == 0x000200 && LbaToMsf(10150) == 0x021525);
static_assert(LbaToMsf(450000) == 0xA00000 && LbaToMsf(4294967295u) == 0x371045);

}  // namespace nrg
