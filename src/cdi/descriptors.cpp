#include "cdi/descriptors.h"

#include <algorithm>
#include <array>

#include "frontend/fatal_error.h"
#include "platform/console.h"

namespace cdi {

using frontend::FatalError;
using frontend::FatalKind;

namespace {

// Every descriptor opens with this mark, twice.
constexpr std::array<std::uint8_t, 10> TrackStartMark = {0x00, 0x00, 0x01, 0x00, 0x00,
                                                          0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// Track descriptor, N = nameLength:
//   0   10  TrackStartMark           N+58   6  skipped
//   10  10  TrackStartMark           N+64   4  mode
//   20   4  skipped                  N+68  12  skipped
//   24   1  nameLength               N+80   4  startLba
//   25   N  name                     N+84   4  totalLength
//   N+25 25 skipped                  N+88  16  skipped
//   N+50 4  pregapLength             N+104  4  sectorSizeCode
//   N+54 4  trackLength              N+108 33  skipped (+9 in v3)
constexpr std::int64_t kBeforeNameLength = 4;
constexpr std::int64_t kAfterName = 25;
constexpr std::int64_t kBeforeMode = 6;
constexpr std::int64_t kBeforeStartLba = 12;
constexpr std::int64_t kBeforeSectorSizeCode = 16;
constexpr std::int64_t kDescriptorTail = 33;
// v3 grew every descriptor by 9 bytes and every session trailer by 1.
constexpr std::int64_t kVersion3DescriptorExtra = 9;
constexpr std::int64_t kSessionTrailer = 8;
constexpr std::int64_t kVersion3SessionTrailerExtra = 1;
// From the start of a descriptor to its mode word, less the name: 24 + 1 + 25 + 8 + 6.
constexpr std::int64_t kPeekBeforeName = 24;
constexpr std::int64_t kPeekAfterName = 39;

constexpr const char* kNoStartMark = "Unsupported format: Could not find the track start mark";

void ExpectStartMark(Source& source) {
    std::array<std::uint8_t, TrackStartMark.size()> mark{};
    ReadHeaderBytes(source, mark.data(), mark.size());
    if (mark != TrackStartMark) {
        FatalError(FatalKind::FormatError, kNoStartMark);
    }
}

}  // namespace

void ReadSessionCount(Source& source, ImageInfo& image) {
    source.SeekTo(image.headerOffset);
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
    source.Skip(4);
    return source.position;
}

std::uint32_t PeekFirstTrackMode(Source& source, std::int64_t position) {
    source.SeekTo(position);
    source.Skip(kPeekBeforeName);
    const std::uint8_t nameLength = ReadHeader8(source);
    source.Skip(nameLength + kPeekAfterName);
    const std::uint32_t mode = ReadHeader32(source);
    source.SeekTo(position);
    return mode;
}

std::int64_t ReadTrackDescriptor(Source& source, std::uint32_t version, TrackInfo& track) {
    ExpectStartMark(source);
    ExpectStartMark(source);
    source.Skip(kBeforeNameLength);
    track.nameLength = ReadHeader8(source);
    source.Skip(track.nameLength + kAfterName);
    track.pregapLength = ReadHeader32(source);
    track.trackLength = ReadHeader32(source);
    source.Skip(kBeforeMode);
    track.mode = ReadHeader32(source);
    source.Skip(kBeforeStartLba);
    track.startLba = ReadHeader32(source);
    track.totalLength = ReadHeader32(source);
    source.Skip(kBeforeSectorSizeCode);
    track.sectorSizeCode = ReadHeader32(source);

    switch (track.sectorSizeCode) {
        case 0: track.sectorSize = 2048; break;
        case 1: track.sectorSize = 2336; break;
        case 2: track.sectorSize = 2352; break;
        default: FatalError(FatalKind::FormatError, "Unsupported sector size");
    }
    if (track.mode > kMode2) {
        FatalError(FatalKind::FormatError, "Unsupported format: Track mode not supported");
    }

    source.Skip(kDescriptorTail + (version == CdiVersion3 ? kVersion3DescriptorExtra : 0));
    return source.position;
}

void SkipSessionTrailer(Source& source, std::uint32_t version) {
    source.Skip(kSessionTrailer + (version == CdiVersion3 ? kVersion3SessionTrailerExtra : 0));
}

}  // namespace cdi
