// A stand-in until the checks come: it only measures the packs.
#include "nrg/cd_text.h"

namespace nrg {

// Works bit by bit, top bit first, with polynomial 0x1021 and a start value of 0; the result is
// inverted, so sixteen zero bytes give 0xFFFF.
std::uint16_t CdTextCrc(std::span<const std::uint8_t, 16> packStart) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : packStart) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return static_cast<std::uint16_t>(~crc);
}

std::optional<std::string> CdTextRefusal(std::span<const std::uint8_t> packs, std::uint16_t firstSessionTracks) {
    (void)firstSessionTracks;
    if (packs.size() % 18 != 0) {
        return "length is not a multiple of 18";
    }
    // The first bad pack ends the check and is named counting from 1; an empty span passes, as the
    // loop never runs.
    for (std::size_t k = 0; k < packs.size() / 18; ++k) {
        const auto pack = packs.subspan(k * 18, 18);
        const std::uint16_t crc = CdTextCrc(pack.first<16>());
        // The stored CRC has its high byte first.
        if (pack[16] != (crc >> 8) || pack[17] != (crc & 0xFF)) {
            return "pack " + std::to_string(k + 1) + " has a bad CRC";
        }
    }
    return std::nullopt;
}

}  // namespace nrg
