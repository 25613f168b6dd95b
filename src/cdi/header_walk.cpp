#include "cdi/header_walk.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/fatal_error.h"

namespace cdi {

using core::FatalError;
using core::FatalKind;

namespace {

// Track descriptor, N = nameLength. v2 and v3 keep every field at a fixed place; v3.5
// lets three stretches grow, which moves everything after them:
//
//   0          10  TrackStartMark
//   10         10  TrackStartMark
//   20          4  skipped
//   24          1  nameLength
//   25          N  name
//   N+25       19  skipped
//   N+44        4  v3.5: 0x80000000 when F = 8 bytes of disc capacity and medium type follow
//   N+F+48      2  v3.5: index count I
//   N+F+50     4I  index lengths: index 0 is the pregap, 1 to I-1 the parts of the
//                  track proper, whose lengths add up to trackLength
//   N+F+4I+50   4  v3.5: CD-Text block count, then the blocks, C bytes in all
//   X           2  skipped, X = N+F+4I+C+54
//   X+2         4  mode
//   X+6        12  skipped
//   X+18        4  startLba
//   X+22        4  totalLength
//   X+26       16  skipped
//   X+42        4  sectorSizeCode (DiscJuggler's read mode)
//   X+46        4  the track's control flags (CTL)
//   X+50        9  skipped
//   X+59       12  ISRC
//   X+71        4  ISRC valid (0: none)
//   X+75        4  skipped
//   X+79           the version's tail: none in v2, 9 bytes in v3 and v3.5; in v3.5
//                  FF FF FF FF in its bytes 1 to 4 announces 78 more bytes
//
// v2 and v3 never read the three v3.5 words: they pass over them, with I = 2 and
// F = C = 0, so their fields stay at the fixed places (pregapLength N+50, mode N+64,
// sectorSizeCode N+104; 141 + N bytes in v2, 150 + N in v3).
constexpr std::array<std::uint8_t, 10> kTrackStartMark = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// The stretches in front of and behind the name.
constexpr std::int64_t kBeforeNameLength = 4, kAfterName = 19;
// The stretches v3.5 lets grow, and the room v2 and v3 keep for them.
constexpr std::uint32_t kCapacityWord = 0x80000000;
constexpr std::int64_t kCapacityWordSize = 4, kCapacityBlock = 8, kIndexCountSize = 2, kCdTextCountSize = 4;
constexpr std::uint16_t kFixedIndexCount = 2;  // v2/v3: the pregap and the track
constexpr int kCdTextFields = 18;              // each an 8-bit length and that many bytes
// From the mode word to the version's tail.
constexpr std::int64_t kBeforeMode = 2, kBeforeStartLba = 12, kBeforeSectorSizeCode = 16;
constexpr std::int64_t kBeforeIsrc = 9, kAfterIsrcValid = 4;
// v3.5's tail block, announced inside the tail; and a session header's unread bytes.
constexpr std::uint32_t kTailBlockMark = 0xFFFFFFFF;
constexpr std::int64_t kTailBlockMarkAt = 1, kSessionHeaderSkip = 4;

// The disc block that ends a v3.5 header, after the last session:
//
//   0        2  0: an empty session block's track count
//   2        4  skipped
//   6       20  TrackStartMark twice
//   26       4  skipped
//   30       1  name length N, then the name
//   N+31    35  skipped: 19 bytes, 0x80000000, disc capacity, 2 bytes, medium type,
//               disc length
//   N+66     1  volume id length V, then the id
//   N+V+67   9  skipped
//   N+V+76  13  MCN
//   N+V+89   4  MCN valid (0: none)
//   N+V+93   4  CD-Text length L, then L bytes of CD-Text packs
//   ...      8  skipped, then the trailer's 8 bytes
constexpr std::int64_t kEmptySessionSkip = 4, kDiscBlockAfterName = 35, kAfterVolumeId = 9, kAfterCdText = 8;

// Thrown by a walk with a limit where a read would reach past it.
struct HeaderEnds {};

// The bytes of a stored and of a written sector for each of DiscJuggler's read modes:
// 0 to 2 the sector's user data or all of it, 3 and 4 the whole sector with its
// subchannel, for discs whose subchannel matters (CD+G, some game discs). Mode 3 keeps Q
// alone, which the destination gets as the whole subchannel; every other is written as
// it is stored.
bool SetSectorSizes(std::uint32_t readMode, disc::TrackInfo& track) {
    track.readMode = readMode;
    switch (readMode) {
        case 0: track.storedSectorSize = 2048; break;
        case 1: track.storedSectorSize = 2336; break;
        case 2: track.storedSectorSize = disc::kWholeSectorSize; break;
        case 3:
            track.storedSectorSize = disc::kSectorWithQ;
            track.writtenSectorSize = disc::kSectorWithSubchannel;
            return true;
        case 4: track.storedSectorSize = disc::kSectorWithSubchannel; break;
        default: return false;
    }
    track.writtenSectorSize = track.storedSectorSize;
    return true;
}

}  // namespace

std::uint16_t ReadSessionCount(Source& source, std::int64_t headerOffset) {
    source.SeekTo(headerOffset);
    std::uint8_t bytes[2] = {0, 0};
    // A count that does not lie wholly in the file is no count at all.
    const bool whole = ReadHeaderBytes(source, bytes, sizeof bytes);
    source.SeekTo(headerOffset + std::int64_t{sizeof bytes});
    return whole ? LittleEndian16(bytes) : 0;
}

void RequireSessions(std::uint16_t sessionCount) {
    if (sessionCount == 0) {
        FatalError(FatalKind::FormatError, "Bad format: Could not find header");
    }
}

HeaderWalk::HeaderWalk(Source& source, const CdiVersionRules& version) : HeaderWalk(source, version, kToTheEnd) {}

HeaderWalk::HeaderWalk(Source& source, const CdiVersionRules& version, std::int64_t limit)
    : source_(source), version_(version), limit_(limit) {}

void HeaderWalk::Read(void* out, std::size_t count) {
    if (ReadHeaderBytes(source_, out, count, limit_)) {
        return;
    }
    if (limit_ != kToTheEnd) {
        throw HeaderEnds{};
    }
    FatalError(FatalKind::FormatError, "Bad format: Image header is truncated");
}

template <std::size_t N>
void HeaderWalk::Field(std::array<std::uint8_t, N>& out) {
    if (!ReadHeaderBytes(source_, out.data(), N, std::min(limit_, source_.trailerStart))) {
        out.fill(0);
        Skip(N);
    }
}

std::uint32_t HeaderWalk::Field32() {
    std::array<std::uint8_t, 4> bytes{};
    Field(bytes);
    return LittleEndian32(bytes.data());
}

std::uint8_t HeaderWalk::U8() {
    std::uint8_t byte = 0;
    Read(&byte, 1);
    return byte;
}

std::uint16_t HeaderWalk::U16() {
    std::uint8_t bytes[2];
    Read(bytes, sizeof bytes);
    return LittleEndian16(bytes);
}

std::uint32_t HeaderWalk::U32() {
    std::uint8_t bytes[4];
    Read(bytes, sizeof bytes);
    return LittleEndian32(bytes);
}

disc::SessionInfo HeaderWalk::ReadSessionHeader() {
    disc::SessionInfo session;
    session.sessionNumber = ++sessionsRead_;
    session.trackCount = U16();
    Skip(kSessionHeaderSkip);
    return session;
}

bool HeaderWalk::StartMarkFollows() {
    std::array<std::uint8_t, kTrackStartMark.size()> mark{};
    Read(mark.data(), mark.size());
    return mark == kTrackStartMark;
}

// From the end of the two start marks through the mode word. True when the index table
// holds the pregap and at least one part of the track proper, whose lengths add up to a
// 32-bit track length.
bool HeaderWalk::ReadThroughMode(disc::TrackInfo& track) {
    Skip(kBeforeNameLength);
    const std::uint8_t nameLength = U8();
    Skip(nameLength + kAfterName);
    std::uint16_t indexCount = kFixedIndexCount;
    if (version_.indexTable) {
        if (U32() == kCapacityWord) {
            Skip(kCapacityBlock);
        }
        indexCount = U16();
    } else {
        Skip(kCapacityWordSize + kIndexCountSize);
    }
    std::uint64_t trackLength = 0;
    for (std::uint32_t index = 0; index < indexCount; ++index) {
        const std::uint32_t length = U32();
        if (index == 0) {
            track.pregapLength = length;
        } else {
            trackLength += length;
        }
    }
    track.trackLength = static_cast<std::uint32_t>(trackLength);
    if (version_.indexTable) {
        // Each block takes at least its 18 length bytes, so a hostile count ends at the
        // end of the file rather than looping on.
        for (std::uint32_t blocks = U32(); blocks > 0; --blocks) {
            for (int field = 0; field < kCdTextFields; ++field) {
                Skip(U8());
            }
        }
    } else {
        Skip(kCdTextCountSize);
    }
    Skip(kBeforeMode);
    track.mode = U32();
    return indexCount >= 2 && trackLength <= std::numeric_limits<std::uint32_t>::max();
}

// From the mode word to the end of the descriptor; returns the read mode.
std::uint32_t HeaderWalk::ReadAfterMode(disc::TrackInfo& track) {
    Skip(kBeforeStartLba);
    track.startLba = U32();
    track.totalLength = U32();
    Skip(kBeforeSectorSizeCode);
    const std::uint32_t readMode = U32();
    track.control = Field32();
    Skip(kBeforeIsrc);
    Field(track.isrc);
    track.isrcValid = Field32();
    Skip(kAfterIsrcValid);
    if (version_.tailBlock != 0) {
        Skip(kTailBlockMarkAt);
        const bool tailBlock = U32() == kTailBlockMark;
        Skip(version_.descriptorTail - kTailBlockMarkAt - 4 + (tailBlock ? version_.tailBlock : 0));
    } else {
        Skip(version_.descriptorTail);
    }
    return readMode;
}

Descriptor HeaderWalk::ReadTrackDescriptor() {
    Descriptor descriptor;
    if (!StartMarkFollows() || !StartMarkFollows()) {
        descriptor.refusal = "Unsupported format: Could not find the track start mark";
        return descriptor;
    }
    descriptor.marked = true;
    const bool indexTableUsable = ReadThroughMode(descriptor.track);
    const std::uint32_t readMode = ReadAfterMode(descriptor.track);
    if (!indexTableUsable) {
        descriptor.refusal = "Unsupported format: Track index table not supported";
    } else if (!SetSectorSizes(readMode, descriptor.track)) {
        descriptor.refusal = "Unsupported sector size";
    } else if (descriptor.track.mode > disc::kMode2) {
        descriptor.refusal = "Unsupported format: Track mode not supported";
    }
    return descriptor;
}

void HeaderWalk::SkipSessionTrailer() {
    Skip(version_.sessionTrailer);
}

disc::DiscInfo HeaderWalk::ReadDiscBlock() {
    if (!version_.discBlock) {
        return {};
    }
    HeaderWalk block(source_, version_, source_.trailerStart);
    try {
        return block.WalkDiscBlock();
    } catch (const HeaderEnds&) {
        return {};
    }
}

// Run by a walk that ends at the trailer; a block that is not as real images have it
// tells nothing.
disc::DiscInfo HeaderWalk::WalkDiscBlock() {
    if (U16() != 0) {
        return {};
    }
    Skip(kEmptySessionSkip);
    if (!StartMarkFollows() || !StartMarkFollows()) {
        return {};
    }
    Skip(kBeforeNameLength);
    Skip(U8() + kDiscBlockAfterName);
    Skip(U8() + kAfterVolumeId);
    disc::DiscInfo discInfo;
    Read(discInfo.mcn.data(), discInfo.mcn.size());
    discInfo.mcnValid = U32();
    const std::uint32_t cdTextLength = U32();
    // The packs end where the block's last 8 bytes begin, right before the trailer.
    if (source_.position < 0 || limit_ - kAfterCdText - source_.position != std::int64_t{cdTextLength}) {
        return {};
    }
    discInfo.cdText.resize(cdTextLength);
    Read(discInfo.cdText.data(), discInfo.cdText.size());
    return discInfo;
}

bool PreWalkHeader(Source& source, const CdiVersionRules& version, std::int64_t headerOffset,
                   std::int64_t trailerStart) {
    if (headerOffset < 0 || headerOffset >= trailerStart) {
        return false;
    }
    source.SeekTo(headerOffset);
    HeaderWalk walk(source, version, trailerStart);
    try {
        for (std::uint16_t sessionsLeft = walk.U16(); sessionsLeft > 0; --sessionsLeft) {
            const disc::SessionInfo session = walk.ReadSessionHeader();
            for (std::uint16_t tracksLeft = session.trackCount; tracksLeft > 0; --tracksLeft) {
                if (!walk.ReadTrackDescriptor().marked) {
                    return false;
                }
            }
            walk.SkipSessionTrailer();
        }
    } catch (const HeaderEnds&) {
        return false;
    }
    return true;
}

}  // namespace cdi
