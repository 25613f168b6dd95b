#include "nrg/dao_info.h"

#include <algorithm>

#include "nrg/disc_codes.h"
#include "nrg/mode_code.h"

namespace nrg {

namespace {

// Head, 22 bytes after the chunk's tag and size:
//   8   the chunk size once more: DAOI wants it twice, as the chunk header and inside
//       the body
//   12  the disc's MCN, 13 bytes, zero where there is none
//   25  0
//   26  disc type 0x20, 0x00
//   28  first track 1, last track (the track count, binary, not BCD)
// Track entry, 30 bytes:
//   0   ISRC, 12 bytes, zero where there is none
//   12  sector size, 16 bits
//   14  mode code, 00, 00, 01
//   18  index 0 offset (start of the pregap)
//   22  index 1 offset (start of the track proper)
//   26  end offset
constexpr std::size_t kInnerSizeAt = 8, kMcnAt = 12, kDiscTypeAt = 26, kFirstTrackAt = 28, kLastTrackAt = 29;
constexpr std::size_t kHeadSize = 30;
constexpr std::uint8_t kDiscType = 0x20;
constexpr std::size_t kIsrcAt = 0, kSectorSizeAt = 12, kModeAt = 14, kModeTailAt = 17, kPregapAt = 18,
                      kTrackProperAt = 22, kEndAt = 26;
constexpr std::size_t kEntrySize = 30;

void PutEntry(std::span<std::uint8_t> entry, const PlacedTrack& placed) {
    const disc::TrackInfo& track = placed.track;
    const DaoOffsets offsets = FitDaoOffsets(placed.place);
    if (CarriesIsrc(track)) {
        std::copy(track.isrc.begin(), track.isrc.end(), entry.begin() + kIsrcAt);
    }
    PutBigEndian16(entry, kSectorSizeAt, static_cast<std::uint16_t>(track.writtenSectorSize));
    entry[kModeAt] = NrgModeCode(track.mode, track.writtenSectorSize);
    entry[kModeTailAt] = 0x01;
    PutBigEndian32(entry, kPregapAt, offsets.pregap);
    PutBigEndian32(entry, kTrackProperAt, offsets.trackProper);
    PutBigEndian32(entry, kEndAt, offsets.end);
}

}  // namespace

DaoOffsets FitDaoOffsets(const TrackPlace& place) {
    return DaoOffsets{FitNrgField(place.pregap), FitNrgField(place.trackProper), FitNrgField(place.end)};
}

ChunkBytes DaoInfoChunk(std::span<const PlacedTrack> tracks, const disc::DiscInfo& disc) {
    const std::uint32_t size = FitNrgField(std::uint64_t{tracks.size()} * kEntrySize + kHeadSize - kChunkHeadSize);
    ChunkBytes chunk = NewChunk("DAOI", size);
    PutBigEndian32(chunk, kInnerSizeAt, size);
    if (CarriesMcn(disc)) {
        std::copy(disc.mcn.begin(), disc.mcn.end(), chunk.begin() + kMcnAt);
    }
    chunk[kDiscTypeAt] = kDiscType;
    chunk[kFirstTrackAt] = 0x01;
    chunk[kLastTrackAt] = static_cast<std::uint8_t>(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        PutEntry(std::span(chunk).subspan(kHeadSize + i * kEntrySize, kEntrySize), tracks[i]);
    }
    return chunk;
}

}  // namespace nrg
