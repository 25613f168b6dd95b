// CD-Text as a disc's lead-in holds it: the raw 18-byte packs a v3.5 image keeps, and
// whether they are whole enough to be carried into the image, where readers decode them
// (libmirage refuses the whole image on packs it cannot decode, libcdio aborts on some).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nrg {

// The CRC of a pack, over its bytes 0-15: CRC-16 with the polynomial x^16 + x^12 + x^5 + 1
// (0x1021), initial value 0, most significant bit first. The value returned is the one the
// pack stores, inverted, in bytes 16-17, most significant byte first.
constexpr std::uint16_t CdTextCrc(std::span<const std::uint8_t, 16> packStart) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : packStart) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (carry) crc = static_cast<std::uint16_t>(crc ^ 0x1021);
        }
    }
    return static_cast<std::uint16_t>(~crc);
}

// Worked by hand: a message of one 1 bit in the last place leaves x^16 mod P, which is the
// polynomial's own low part 0x1021; 0x80 there leaves x^23 mod P = x^15 + x^12 + x^8 + x^7
// + x^3 = 0x9188; 0x01 one byte earlier leaves x^24 mod P = 0x3331. Stored inverted.
static_assert(CdTextCrc(std::array<std::uint8_t, 16>{}) == 0xFFFF);
static_assert(CdTextCrc(std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}) == 0xEFDE);
static_assert(CdTextCrc(std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}) == 0x6E77);
static_assert(CdTextCrc(std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0}) == 0xCCCE);

// Why the packs cannot be carried, or nothing when every check passes: the first failure,
// in the order the checks are made (every pack alone, then the blocks and their sequence
// numbers, then each block's size information, then each block's items), as the sentence a
// warning ends in, e.g. "pack 3 has a bad CRC". `firstSessionTracks` is the number of tracks
// of the disc's first session, the only tracks the image can give text to. No packs at all
// pass every check: such a disc has no CD-Text, and nothing is to be carried.
std::optional<std::string> CdTextRefusal(std::span<const std::uint8_t> packs, std::uint16_t firstSessionTracks);

}  // namespace nrg
