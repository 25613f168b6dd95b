// Writes DiscJuggler CDI images in memory from a short description, so every
// test builds exactly the image it needs and no binary blob is committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

inline constexpr std::uint32_t kVersion2 = 0x80000004;
inline constexpr std::uint32_t kVersion3 = 0x80000005;
inline constexpr std::uint32_t kVersion35 = 0x80000006;

struct TrackLayout {
    std::uint32_t mode = 0;  // 0 audio, 1 Mode1, 2 Mode2 (any word allowed, to break images)
    // 0 2048, 1 2336, 2 2352, 3 2368 (with Q), 4 2448 (with P to W); any word allowed, others
    // store 2352.
    std::uint32_t sectorSizeCode = 2;
    std::uint32_t pregapLength = 150;
    std::uint32_t trackLength = 300;
    std::optional<std::uint32_t> totalLength;  // default pregapLength + trackLength
    // Default: the running address over all tracks, with ImageLayout::sessionGap between
    // the end of one session and the first track of the next.
    std::optional<std::uint32_t> startLba;
    std::uint8_t nameLength = 0;
    // Sectors actually stored in the data area for this track. Default: totalLength, also
    // when it is larger than the pregap and the track proper (surplus sectors).
    std::optional<std::uint32_t> storedSectors;
    bool breakFirstMark = false;   // flip one byte of the first TrackStartMark
    bool breakSecondMark = false;  // flip one byte of the second TrackStartMark
    // Version 3.5 only: extra index lengths after index 0 and 1 (parts of the track proper,
    // counted into the default totalLength and the running address) and CD-Text blocks.
    std::vector<std::uint32_t> extraIndexes;
    // Override the stored index count (v3.5). Exactly that many index lengths are written:
    // pregap, track, extras, cut short or padded with noise words to fit the count.
    std::optional<std::uint16_t> indexCount;
    std::uint32_t cdTextBlocks = 0;
    // Version 3.5 only: the 0x80000000 word with its 8-byte block (disc capacity and
    // medium type), and the 78-byte block its FF-marked tail announces. Real images
    // always carry both; false leaves one out, a layout the reader must still walk.
    bool capacityBlock = true;
    bool tailBlock = true;
    // The track's control flags (bit 0 pre-emphasis, bit 1 copy permitted, bit 2 data,
    // bit 3 four channels). Default: 0 for audio, 4 for every other mode, as DiscJuggler
    // writes a track without flags of its own.
    std::optional<std::uint32_t> control;
    // The ISRC's 12 bytes (shorter text is padded with zero bytes; none: all zero) and its
    // valid word.
    std::string isrc;
    std::uint32_t isrcValid = 0;
};

struct SessionLayout {
    std::vector<TrackLayout> tracks;
};

// Sectors between the end of a session and the first track of the next one, as a
// recorder leaves them: the first session's lead-out of 6,750 sectors (1:30) and the
// next session's lead-in of 4,500 (1:00).
inline constexpr std::uint32_t kSessionGap = 6750 + 4500;

struct ImageLayout {
    // Written to the trailer as given. kVersion2 and kVersion35 get their own header
    // layouts; every other word (kVersion3 or a bad one) gets the v3 layout.
    std::uint32_t version = kVersion3;
    std::vector<SessionLayout> sessions;
    std::optional<std::uint16_t> sessionCount;  // override the stored session count
    // Override the trailer's raw header word. Without it the word is the header's absolute
    // position (v2/v3) or, for kVersion35, the file size minus that position.
    std::optional<std::uint32_t> headerOffset;
    // Added to the running address before the first track of every session that follows
    // a track: 0 runs the addresses on from session to session without a gap.
    std::uint32_t sessionGap = kSessionGap;
    std::uint32_t noiseSeed = 1;  // seed for the bytes of every skipped region
    // Version 3.5 only, in the disc block: the catalogue number's 13 bytes (shorter text
    // is padded with zero bytes; none: all zero), its valid word and the CD-Text's raw
    // packs (see cd_text_builder.h).
    std::string mcn;
    std::uint32_t mcnValid = 0;
    std::vector<std::uint8_t> cdText;
};

// A track in the values that tests vary most; everything else keeps its default.
inline TrackLayout Track(std::uint32_t mode, std::uint32_t sectorSizeCode, std::uint32_t pregap, std::uint32_t length,
                         std::uint8_t nameLength = 0) {
    TrackLayout track;
    track.mode = mode;
    track.sectorSizeCode = sectorSizeCode;
    track.pregapLength = pregap;
    track.trackLength = length;
    track.nameLength = nameLength;
    return track;
}

inline ImageLayout Image(std::uint32_t version, std::vector<SessionLayout> sessions) {
    ImageLayout image;
    image.version = version;
    image.sessions = std::move(sessions);
    return image;
}

// Bytes per stored sector of a sector size code; an unknown code still stores whole
// 2352-byte sectors.
std::uint32_t StoredSectorSize(std::uint32_t code);

// The code of a sector size of 2048, 2336, 2352, 2368 or 2448 bytes.
inline std::uint32_t SectorSizeCode(std::uint32_t sectorSize) {
    switch (sectorSize) {
        case 2048: return 0;
        case 2336: return 1;
        case 2368: return 3;
        case 2448: return 4;
        default: return 2;
    }
}

// Byte of the stored data: depends on the track's index in the image, the sector's index
// within the track's stored sectors and the byte's place in the sector, so that a sector
// or byte copied from the wrong place shows.
std::uint8_t PatternByte(std::uint32_t trackIndex, std::uint32_t sector, std::uint32_t offset);

// Byte of the stored data of a track of sector size code `code`: the pattern, but for the
// last 16 bytes of a code-3 sector, which hold Q as a real image does: 12 bytes of
// pattern, 3 zero bytes, then the P bit, taken from the pattern so that it is set in
// about half the sectors, and clear in the others.
std::uint8_t StoredByte(std::uint32_t code, std::uint32_t trackIndex, std::uint32_t sector, std::uint32_t offset);

struct BuiltImage {
    std::vector<std::uint8_t> bytes;
    std::uint32_t headerOffset = 0;                // where the header begins (absolute, every version)
    std::vector<std::uint64_t> trackDataOffsets;   // where each track's stored data begins
    std::vector<std::uint64_t> descriptorOffsets;  // where each track descriptor begins
};

BuiltImage BuildCdi(const ImageLayout& description);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);

}  // namespace fixture
