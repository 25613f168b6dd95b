// A sector stored with its Q channel alone, written with the whole subchannel. An image
// of read mode 3 stores behind each sector's 2352 bytes 16 bytes of Q:
//
//   0   12  the Q data: control and address, ten bytes of position or catalogue
//           number, and its CRC, as the disc holds them
//   12   3  zero
//   15   1  bit 7: the sector's P bit
//
// The destination holds the 96 bytes a drive reads raw instead: one byte for each of the
// sector's 96 subchannel symbols, whose bit 7 is P, bit 6 Q, and bits 5 to 0 R to W.
// Q's 96 bits go one to a byte, most significant bit first; P, one bit per sector, is
// the same in all 96; R to W, which the image does not keep, are zero. Q is kept exactly
// as stored, CRC included, damaged or not.
#pragma once

#include <array>
#include <cstdint>

#include "disc/image_info.h"
#include "platform/files/file.h"

namespace transfer {

using QSubchannel = std::array<std::uint8_t, disc::kQSubchannelSize>;
using Subchannel = std::array<std::uint8_t, disc::kSubchannelSize>;

namespace detail {

inline constexpr std::size_t kQDataSize = 12;
inline constexpr std::size_t kPByte = 15;

// The eight subchannel bytes of each value of a Q byte: its bits, most significant
// first, each in bit 6 of its byte. A sector's 12 Q bytes are so expanded by 12 lookups
// rather than bit by bit.
constexpr std::array<std::array<std::uint8_t, 8>, 256> SpreadQBytes() {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        for (std::size_t bit = 0; bit < 8; ++bit) {
            table[value][bit] = static_cast<std::uint8_t>(((value >> (7 - bit)) & 1) << 6);
        }
    }
    return table;
}

inline constexpr auto kSpreadQByte = SpreadQBytes();

}  // namespace detail

// Writes the 96 subchannel bytes of the 16 stored bytes of Q at `q` to `raw`.
constexpr void ExpandQ(const std::uint8_t* q, std::uint8_t* raw) {
    const std::uint8_t p = (q[detail::kPByte] & 0x80) != 0 ? 0x80 : 0x00;
    for (std::size_t byte = 0; byte < detail::kQDataSize; ++byte) {
        const std::array<std::uint8_t, 8>& spread = detail::kSpreadQByte[q[byte]];
        for (std::size_t bit = 0; bit < spread.size(); ++bit) {
            raw[8 * byte + bit] = static_cast<std::uint8_t>(spread[bit] | p);
        }
    }
}

constexpr Subchannel ExpandQ(const QSubchannel& q) {
    Subchannel raw{};
    ExpandQ(q.data(), raw.data());
    return raw;
}

// Q byte 0 = 0x41 (a data track, Q mode 1) gives P to W bytes 0 to 7 = 00 40 00 00 00 00
// 00 40; with P set, 80 C0 80 80 80 80 80 C0.
static_assert(ExpandQ(QSubchannel{0x41})[0] == 0x00 && ExpandQ(QSubchannel{0x41})[1] == 0x40 &&
              ExpandQ(QSubchannel{0x41})[6] == 0x00 && ExpandQ(QSubchannel{0x41})[7] == 0x40);
static_assert(ExpandQ(QSubchannel{0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})[0] == 0x80 &&
              ExpandQ(QSubchannel{0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})[7] == 0xC0);

// Copies `sectors` stored sectors of kSectorWithQ bytes from `offset` in the source to
// the end of the destination, each as its 2352 bytes and its expanded subchannel, under
// the contract of transfer/sector_copy.h. They pass through one buffer of a fixed size,
// a batch of sectors at a time, expanded where they were read.
platform::CopyOutcome CopyExpandingQ(platform::InputFile& source, platform::OutputFile& destination,
                                     std::int64_t offset, std::uint64_t sectors);

}  // namespace transfer
