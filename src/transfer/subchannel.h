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

constexpr Subchannel ExpandQ(const QSubchannel& q) {
    constexpr std::size_t kPByte = 15;
    const std::uint8_t p = (q[kPByte] & 0x80) != 0 ? 0x80 : 0x00;
    Subchannel raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::uint8_t qBit = (q[i / 8] >> (7 - i % 8)) & 1;
        raw[i] = static_cast<std::uint8_t>(p | qBit << 6);
    }
    return raw;
}

// Q byte 0 = 0x41 (a data track, Q mode 1) gives P to W bytes 0 to 7 = 00 40 00 00 00 00
// 00 40; with P set, 80 C0 80 80 80 80 80 C0.
static_assert(ExpandQ(QSubchannel{0x41})[0] == 0x00 && ExpandQ(QSubchannel{0x41})[1] == 0x40 &&
              ExpandQ(QSubchannel{0x41})[6] == 0x00 && ExpandQ(QSubchannel{0x41})[7] == 0x40);
static_assert(ExpandQ(QSubchannel{0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})[0] == 0x80 &&
              ExpandQ(QSubchannel{0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})[7] == 0xC0);

// Copies `sectors` stored sectors of kSectorWithQ bytes from `offset` in the source to
// the end of the destination, each as its 2352 bytes and its expanded subchannel. They
// go through a buffer of a fixed size, a progress interval of sectors at a time, each
// written out before the next is read. The outcome's `copied` counts source bytes: those
// read before a read failed, or the sectors before the interval a write failed in (the
// buffered writes do not tell how far into it they got).
platform::CopyOutcome CopyExpandingQ(platform::InputFile& source, platform::OutputFile& destination,
                                     std::int64_t offset, std::uint64_t sectors);

}  // namespace transfer
