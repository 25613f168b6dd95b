#include "cdi/descriptors.h"

#include <array>
#include <cstddef>

#include "frontend/fatal_error.h"
#include "platform/console.h"

namespace cdi {

using frontend::FatalError;
using frontend::FatalKind;

namespace {

// Every descriptor opens with this mark, twice.
constexpr std::array<std::uint8_t, 10> TrackStartMark = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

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
//   N+F+50     4I  index lengths: pregapLength, trackLength, any further ones ignored
//   N+F+4I+50   4  v3.5: CD-Text block count, then the blocks, C bytes in all
//   X           2  skipped, X = N+F+4I+C+54
//   X+2         4  mode
//   X+6        12  skipped
//   X+18        4  startLba
//   X+22        4  totalLength
//   X+26       16  skipped
//   X+42        4  sectorSizeCode
//   X+46       33  skipped
//   X+79        9  v3 and v3.5 only, skipped; in v3.5 FF FF FF FF in its bytes 1 to 4
//                  announces 78 more bytes
//
// v2 and v3 never read the three v3.5 words: they pass over them, with I = 2 and
// F = C = 0, so their fields stay at the fixed places (pregapLength N+50, mode N+64,
// sectorSizeCode N+104; 141 + N bytes in v2, 150 + N in v3).
constexpr std::int64_t kBeforeNameLength = 4;
constexpr std::int64_t kAfterName = 19;
constexpr std::uint32_t kCapacityWord = 0x80000000;
constexpr std::int64_t kCapacityWordSize = 4;
constexpr std::int64_t kCapacityBlock = 8;
constexpr std::int64_t kIndexCountSize = 2;
constexpr std::uint16_t kFixedIndexCount = 2;  // v2/v3: the pregap and the track
constexpr std::int64_t kCdTextCountSize = 4;
constexpr int kCdTextFields = 18;  // each an 8-bit length and that many bytes
constexpr std::int64_t kBeforeMode = 2;
constexpr std::int64_t kBeforeStartLba = 12;
constexpr std::int64_t kBeforeSectorSizeCode = 16;
constexpr std::int64_t kAfterSectorSizeCode = 33;
// v3 grew every descriptor by 9 bytes and every session trailer by 1.
constexpr std::int64_t kVersion3DescriptorExtra = 9;
constexpr std::uint32_t kTailBlockMark = 0xFFFFFFFF;  // v3.5, bytes 1 to 4 of those 9
constexpr std::int64_t kTailBlock = 78;
constexpr std::int64_t kSessionHeaderSkip = 4;
constexpr std::int64_t kSessionTrailer = 8;
constexpr std::int64_t kVersion3SessionTrailerExtra = 1;

constexpr const char* kNoStartMark = "Unsupported format: Could not find the track start mark";

// Any version word but v3 and v3.5 reads as v2, as it always has.
bool HasIndexTable(std::uint32_t version) {
    return version == CdiVersion35;
}
bool HasVersion3Extras(std::uint32_t version) {
    return version == CdiVersion3 || version == CdiVersion35;
}

std::int64_t SessionTrailerSize(std::uint32_t version) {
    return kSessionTrailer + (HasVersion3Extras(version) ? kVersion3SessionTrailerExtra : 0);
}

// The descriptor is walked through a reader that decides what a read that cannot be
// served means. The conversion's reader ends the run with a cut-off header; the
// pre-walk's reader stops the walk quietly, because there it only decides the version.
struct PassReader {
    Source& source;

    void Bytes(std::uint8_t* out, std::size_t count) { ReadHeaderBytes(source, out, count); }
    std::uint8_t U8() { return ReadHeader8(source); }
    std::uint16_t U16() { return ReadHeader16(source); }
    std::uint32_t U32() { return ReadHeader32(source); }
    void Skip(std::int64_t count) { source.Skip(count); }
};

struct HeaderEnds {};

// Lets through only reads that lie wholly before `limit`, the start of the image trailer.
struct ProbeReader {
    Source& source;
    std::int64_t limit;

    void Need(std::size_t count) const {
        if (source.position < 0 || source.position + static_cast<std::int64_t>(count) > limit) {
            throw HeaderEnds{};
        }
    }
    void Bytes(std::uint8_t* out, std::size_t count) {
        Need(count);
        ReadHeaderBytes(source, out, count);
    }
    std::uint8_t U8() {
        Need(1);
        return ReadHeader8(source);
    }
    std::uint16_t U16() {
        Need(2);
        return ReadHeader16(source);
    }
    std::uint32_t U32() {
        Need(4);
        return ReadHeader32(source);
    }
    void Skip(std::int64_t count) { source.Skip(count); }
};

template <typename Reader>
bool StartMarkFollows(Reader& in) {
    std::array<std::uint8_t, TrackStartMark.size()> mark{};
    in.Bytes(mark.data(), mark.size());
    return mark == TrackStartMark;
}

// From the end of the two start marks through the mode word: as far as the look-ahead
// at the first track's mode goes. Every read lies before the mode word, so it fails
// only where reading the mode word alone would.
template <typename Reader>
void WalkToMode(Reader& in, std::uint32_t version, TrackInfo& track, std::uint16_t& indexCount) {
    in.Skip(kBeforeNameLength);
    track.nameLength = in.U8();
    in.Skip(track.nameLength + kAfterName);
    if (HasIndexTable(version)) {
        if (in.U32() == kCapacityWord) {
            in.Skip(kCapacityBlock);
        }
        indexCount = in.U16();
    } else {
        in.Skip(kCapacityWordSize + kIndexCountSize);
        indexCount = kFixedIndexCount;
    }
    for (std::uint32_t index = 0; index < indexCount; ++index) {
        const std::uint32_t length = in.U32();
        if (index == 0) track.pregapLength = length;
        if (index == 1) track.trackLength = length;
    }
    if (HasIndexTable(version)) {
        // Each block consumes at least its 18 length bytes, so a hostile count ends at the
        // end of the file rather than looping on.
        for (std::uint32_t blocks = in.U32(); blocks > 0; --blocks) {
            for (int field = 0; field < kCdTextFields; ++field) {
                in.Skip(in.U8());
            }
        }
    } else {
        in.Skip(kCdTextCountSize);
    }
    in.Skip(kBeforeMode);
    track.mode = in.U32();
}

template <typename Reader>
void WalkAfterMode(Reader& in, std::uint32_t version, TrackInfo& track) {
    in.Skip(kBeforeStartLba);
    track.startLba = in.U32();
    track.totalLength = in.U32();
    in.Skip(kBeforeSectorSizeCode);
    track.sectorSizeCode = in.U32();
    in.Skip(kAfterSectorSizeCode);
    if (HasIndexTable(version)) {
        in.Skip(1);
        const bool tailBlock = in.U32() == kTailBlockMark;
        in.Skip(kVersion3DescriptorExtra - 1 - 4 + (tailBlock ? kTailBlock : 0));
    } else if (HasVersion3Extras(version)) {
        in.Skip(kVersion3DescriptorExtra);
    }
}

}  // namespace

void ReadSessionCount(Source& source, ImageInfo& image) {
    source.SeekTo(static_cast<std::int64_t>(image.headerOffset));
    std::uint8_t bytes[2] = {0, 0};
    std::size_t done = 0;
    if (const int error = source.file.ReadAt(source.position, bytes, sizeof bytes, done); error != 0) {
        FatalError(FatalKind::ImageReadFailed, source.Name(), error);
    }
    // A count that does not lie wholly in the file is no count at all.
    image.sessionCount = done == sizeof bytes ? LittleEndian16(bytes) : 0;
    source.Skip(sizeof bytes);

    platform::PrintText("\nAnalyzing image...\n");
    if (image.sessionCount == 0) {
        FatalError(FatalKind::FormatError, "Bad format: Could not find header");
    }
    platform::Print("Found %u session(s)\n", unsigned{image.sessionCount});
}

std::int64_t ReadSessionHeader(Source& source, SessionInfo& session) {
    session.trackCount = ReadHeader16(source);
    source.Skip(kSessionHeaderSkip);
    return source.position;
}

std::uint32_t PeekFirstTrackMode(Source& source, std::int64_t position, std::uint32_t version) {
    source.SeekTo(position);
    PassReader in{source};
    in.Skip(2 * static_cast<std::int64_t>(TrackStartMark.size()));
    TrackInfo ahead;
    std::uint16_t indexCount = 0;
    WalkToMode(in, version, ahead, indexCount);
    source.SeekTo(position);
    return ahead.mode;
}

std::int64_t ReadTrackDescriptor(Source& source, std::uint32_t version, TrackInfo& track) {
    PassReader in{source};
    if (!StartMarkFollows(in) || !StartMarkFollows(in)) {
        FatalError(FatalKind::FormatError, kNoStartMark);
    }
    std::uint16_t indexCount = 0;
    WalkToMode(in, version, track, indexCount);
    WalkAfterMode(in, version, track);

    // Index 0 and 1 are where the pregap and the track length come from.
    if (indexCount < 2) {
        FatalError(FatalKind::FormatError, "Unsupported format: Track index table not supported");
    }
    switch (track.sectorSizeCode) {
        case 0: track.sectorSize = 2048; break;
        case 1: track.sectorSize = 2336; break;
        case 2: track.sectorSize = 2352; break;
        default: FatalError(FatalKind::FormatError, "Unsupported sector size");
    }
    if (track.mode > kMode2) {
        FatalError(FatalKind::FormatError, "Unsupported format: Track mode not supported");
    }
    return source.position;
}

void SkipSessionTrailer(Source& source, std::uint32_t version) {
    source.Skip(SessionTrailerSize(version));
}

bool PreWalkHeader(Source& source, std::uint32_t version, std::int64_t headerStart, std::int64_t trailerStart) {
    if (headerStart < 0 || headerStart >= trailerStart) {
        return false;
    }
    source.SeekTo(headerStart);
    ProbeReader in{source, trailerStart};
    TrackInfo track;
    std::uint16_t indexCount = 0;
    try {
        for (std::uint16_t sessions = in.U16(); sessions > 0; --sessions) {
            std::uint16_t tracks = in.U16();
            in.Skip(kSessionHeaderSkip);
            for (; tracks > 0; --tracks) {
                if (!StartMarkFollows(in) || !StartMarkFollows(in)) {
                    return false;
                }
                WalkToMode(in, version, track, indexCount);
                WalkAfterMode(in, version, track);
            }
            in.Skip(SessionTrailerSize(version));
        }
    } catch (const HeaderEnds&) {
        return false;
    }
    return true;
}

}  // namespace cdi
