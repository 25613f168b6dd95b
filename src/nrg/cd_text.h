// CD-Text as the lead-in carries it: raw 18-byte packs, checked before an image carries
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nrg {

// The CRC a pack stores in its bytes 16 and 17, over its first 16 bytes.
std::uint16_t CdTextCrc(std::span<const std::uint8_t, 16> packStart);

// Nothing when the packs may be carried; otherwise why not, as the warning says it.
std::optional<std::string> CdTextRefusal(std::span<const std::uint8_t> packs, std::uint16_t firstSessionTracks);

}  // namespace nrg
