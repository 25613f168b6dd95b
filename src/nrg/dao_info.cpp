#include "nrg/dao_info.h"

#include "nrg/chunk_output.h"
#include "nrg/mode_code.h"

namespace nrg {

// Chunk head, 30 bytes:
//   0   "DAOI"
//   4   chunk size, trackCount * 30 + 22
//   8   the chunk size once more: DAOI wants it twice, as the chunk header and inside
//       the body
//   12  14 zero bytes
//   26  0x20, 0x00
//   28  first track 1, last track (trackCount, binary, not BCD)
// Track entry, 30 bytes:
//   0   10 zero bytes
//   10  sector size
//   14  mode code, 00, 00, 01
//   18  index 0 offset (start of the pregap)
//   22  index 1 offset (start of the track proper)
//   26  end offset
void BeginDaoInfo(HeaderStage& daoStage, std::uint16_t trackCount) {
    std::uint8_t head[30] = {};
    const std::uint32_t size = std::uint32_t{trackCount} * 30 + 22;
    PutTag(head, 0, "DAOI");
    PutBigEndian32(head, 4, size);
    PutBigEndian32(head, 8, size);
    head[26] = 0x20;
    head[27] = 0x00;
    head[28] = 0x01;
    head[29] = static_cast<std::uint8_t>(trackCount);
    daoStage.Append(head);
}

void AppendDaoTrack(HeaderStage& daoStage, const disc::TrackInfo& track, std::uint64_t destinationOffset) {
    const std::uint64_t sectorSize = track.writtenSectorSize;
    const std::uint64_t index1 = destinationOffset + std::uint64_t{track.pregapLength} * sectorSize;
    const std::uint64_t end = destinationOffset + (std::uint64_t{track.pregapLength} + track.trackLength) * sectorSize;

    std::uint8_t entry[30] = {};
    PutBigEndian32(entry, 10, track.writtenSectorSize);
    entry[14] = NrgModeCode(track.mode, track.writtenSectorSize);
    entry[17] = 0x01;
    PutBigEndian32(entry, 18, FitNrgField(destinationOffset));
    PutBigEndian32(entry, 22, FitNrgField(index1));
    PutBigEndian32(entry, 26, FitNrgField(end));
    daoStage.Append(entry);
}

}  // namespace nrg
