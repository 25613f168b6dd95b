// Writes DiscJuggler CDI images in memory. The layout, front to back:
//
//   stored track data   from byte 0, track after track in descriptor order
//   header              session count, session blocks (v3.5: then a 6-byte empty
//                       session block and the disc block, as real images end it)
//   trailer             version word, header word (both little-endian)
//
// Every byte the converter passes over without reading is filled from a seeded
// pseudo-random stream, so a converter that reads a skipped region sees garbage.
#include "cdi_builder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace fixture {
namespace {

constexpr std::array<std::uint8_t, 10> kTrackStartMark = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// v3.5: a descriptor word of this value announces 8 bytes of disc capacity and medium
// type. Real images write the capacity of an 80-minute disc in sectors and this type.
constexpr std::uint32_t kCapacityWord = 0x80000000;
constexpr std::uint32_t kDiscCapacity = 80 * 4500;
constexpr std::uint32_t kMediumType = 0x98;

// v3.5: every CD-Text block is this many length-prefixed fields.
constexpr int kCdTextFields = 18;

enum class Layout { V2, V3, V35 };

// v2 and v3.5 have layouts of their own; every other version word is written with the
// v3 layout, so an image with an unknown version is still a plausible v3 header.
Layout LayoutOf(std::uint32_t version) {
    if (version == kVersion2) return Layout::V2;
    if (version == kVersion35) return Layout::V35;
    return Layout::V3;
}

std::uint16_t CheckedCount16(std::size_t count, const char* what) {
    if (count > std::numeric_limits<std::uint16_t>::max()) {
        throw std::invalid_argument(std::string("too many ") + what + " for a 16-bit count");
    }
    return static_cast<std::uint16_t>(count);
}

// Appends header bytes. Every multi-byte number goes through LittleEndian().
class HeaderWriter {
public:
    HeaderWriter(std::vector<std::uint8_t>& out, std::uint32_t seed)
        : out_(out), state_(seed == 0 ? 0x9E3779B9u : seed) {}

    std::uint64_t Position() const { return out_.size(); }

    void U8(std::uint8_t value) { out_.push_back(value); }
    void U16(std::uint16_t value) { LittleEndian(value, 2); }
    void U32(std::uint32_t value) { LittleEndian(value, 4); }

    template <std::size_t N>
    void Bytes(const std::array<std::uint8_t, N>& bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    void Raw(const std::vector<std::uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

    // xorshift32; the top byte of each state is the next noise byte.
    std::uint8_t NoiseByte() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

    std::uint32_t NoiseWord() {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word = (word << 8) | NoiseByte();
        return word;
    }

    void Noise(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) out_.push_back(NoiseByte());
    }

private:
    void LittleEndian(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t state_;
};

// A track's values once the defaults are filled in.
struct ResolvedTrack {
    const TrackLayout* given = nullptr;
    std::uint32_t totalLength = 0;
    std::uint32_t startLba = 0;
    std::uint32_t storedSectors = 0;
    std::uint32_t sectorBytes = 0;
};

void WriteStartMark(HeaderWriter& w, bool broken) {
    std::array<std::uint8_t, 10> mark = kTrackStartMark;
    // The last byte, so that a comparison that stops one byte short lets it through.
    if (broken) mark[9] ^= 0x01;
    w.Bytes(mark);
}

// The word, the capacity, 2 bytes DiscJuggler leaves zero and the medium type.
void WriteCapacityBlock(HeaderWriter& w) {
    w.U32(kCapacityWord);
    w.U32(kDiscCapacity);
    w.U16(0);
    w.U16(kMediumType);
}

// `text`'s bytes in a field of N, padded with zero bytes.
template <std::size_t N>
std::array<std::uint8_t, N> TextField(const std::string& text) {
    if (text.size() > N) {
        throw std::invalid_argument("CDI fixture: \"" + text + "\" is longer than its field");
    }
    std::array<std::uint8_t, N> field{};
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

void PutLittleEndian32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The 33 bytes after the sector size code: the control flags, 9 bytes, the ISRC and its
// valid word, 4 bytes. The unread ones are noise.
void WriteFlagsAndIsrc(HeaderWriter& w, const TrackLayout& t) {
    std::array<std::uint8_t, 33> bytes{};
    for (auto& byte : bytes) byte = w.NoiseByte();
    PutLittleEndian32(&bytes[0], t.control.value_or(t.mode == 0 ? 0 : 4));
    const auto isrc = TextField<12>(t.isrc);
    std::copy(isrc.begin(), isrc.end(), bytes.begin() + 13);
    PutLittleEndian32(&bytes[25], t.isrcValid);
    w.Bytes(bytes);
}

// v3.5 CD-Text block: 18 fields, each an 8-bit length and that many bytes. The first
// field is empty and the second longer than 127 bytes, so a signed length shows.
void WriteCdTextBlock(HeaderWriter& w) {
    for (int field = 0; field < kCdTextFields; ++field) {
        std::uint8_t length = w.NoiseByte();
        if (field == 0) length = 0;
        if (field == 1) length |= 0x80;
        w.U8(length);
        w.Noise(length);
    }
}

// v3 adds 9 bytes at the end of every descriptor. In v3.5, when bytes 1 to 4 of them are
// FF FF FF FF, 78 more bytes follow.
void WriteDescriptorTail(HeaderWriter& w, Layout layout, bool tailBlock) {
    std::array<std::uint8_t, 9> tail{};
    for (auto& byte : tail) byte = w.NoiseByte();
    if (layout == Layout::V35) {
        const bool allFf = tail[1] == 0xFF && tail[2] == 0xFF && tail[3] == 0xFF && tail[4] == 0xFF;
        if (tailBlock) {
            tail[1] = tail[2] = tail[3] = tail[4] = 0xFF;
        } else if (allFf) {
            tail[1] = 0x00;
        }
    }
    w.Bytes(tail);
    if (layout == Layout::V35 && tailBlock) w.Noise(78);
}

void WriteDescriptor(HeaderWriter& w, Layout layout, const ResolvedTrack& track) {
    const TrackLayout& t = *track.given;
    WriteStartMark(w, t.breakFirstMark);
    WriteStartMark(w, t.breakSecondMark);
    w.Noise(4);
    w.U8(t.nameLength);
    w.Noise(t.nameLength);  // the name field: never read

    if (layout != Layout::V35) {
        // v2/v3: fixed places, pregap at N+50 and track length at N+54.
        w.Noise(25);
        w.U32(t.pregapLength);
        w.U32(t.trackLength);
        w.Noise(6);
    } else {
        // v3.5: 19 skipped bytes, then at N+44 the word that may announce the capacity block.
        w.Noise(19);
        if (t.capacityBlock) {
            WriteCapacityBlock(w);
        } else {
            std::uint32_t word = w.NoiseWord();
            if (word == kCapacityWord) word ^= 1;
            w.U32(word);
        }
        // The index table: index 0 is the pregap, index 1 the track, then any extras. A
        // stored count below the real number cuts the table short; above it, noise pads.
        std::vector<std::uint32_t> indexes = {t.pregapLength, t.trackLength};
        indexes.insert(indexes.end(), t.extraIndexes.begin(), t.extraIndexes.end());
        const std::uint16_t indexCount = t.indexCount.value_or(CheckedCount16(indexes.size(), "indexes"));
        w.U16(indexCount);
        for (std::size_t i = 0; i < indexCount; ++i) {
            w.U32(i < indexes.size() ? indexes[i] : w.NoiseWord());
        }
        w.U32(t.cdTextBlocks);
        for (std::uint32_t block = 0; block < t.cdTextBlocks; ++block) WriteCdTextBlock(w);
        // From here on the v3 tail, 2 bytes before the mode as in v3.
        w.Noise(2);
    }

    w.U32(t.mode);
    w.Noise(12);
    w.U32(track.startLba);
    w.U32(track.totalLength);
    w.Noise(16);
    w.U32(t.sectorSizeCode);
    WriteFlagsAndIsrc(w, t);
    if (layout != Layout::V2) WriteDescriptorTail(w, layout, t.tailBlock);
}

// The session trailer: 8 bytes in v2, 9 from v3 on.
void WriteSessionTrailer(HeaderWriter& w, Layout layout) {
    w.Noise(layout == Layout::V2 ? 8 : 9);
}

template <std::size_t N>
void WriteName(HeaderWriter& w, const std::array<std::uint8_t, N>& name) {
    static_assert(N <= 255, "a name's length is one byte");
    w.U8(static_cast<std::uint8_t>(N));
    w.Bytes(name);
}

// v3.5 ends its header, after the last session, with an empty session block of 6 bytes
// (a track count of 0 and 4 more, no session trailer) and the disc block. The disc block
// opens as a descriptor does, through the capacity block, then holds the disc length,
// the volume id, 9 bytes, the catalogue number (MCN) and its valid word, the length of
// the disc's CD-Text and its packs, and 8 bytes before the trailer.
void WriteDiscBlock(HeaderWriter& w, std::uint32_t discLength, const ImageLayout& description) {
    static constexpr std::array<std::uint8_t, 11> kName = {'q', 'u', 'i', 'l', 'l', 'o', 'n', '.', 'c', 'd', 'i'};
    static constexpr std::array<std::uint8_t, 7> kVolumeId = {'Q', 'U', 'I', 'L', 'L', 'O', 'N'};

    w.U16(0);
    w.Noise(4);

    WriteStartMark(w, false);
    WriteStartMark(w, false);
    w.Noise(4);
    WriteName(w, kName);
    w.Noise(19);
    WriteCapacityBlock(w);
    w.U32(discLength);
    WriteName(w, kVolumeId);
    w.Noise(9);
    w.Bytes(TextField<13>(description.mcn));
    w.U32(description.mcnValid);
    if (description.cdText.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("CDI fixture: CD-Text does not fit a 32-bit length");
    }
    w.U32(static_cast<std::uint32_t>(description.cdText.size()));
    w.Raw(description.cdText);
    w.Noise(8);
}

}  // namespace

std::uint32_t StoredSectorSize(std::uint32_t code) {
    switch (code) {
        case 0: return 2048;
        case 1: return 2336;
        case 3: return 2368;
        case 4: return 2448;
        default: return 2352;
    }
}

std::uint8_t PatternByte(std::uint32_t trackIndex, std::uint32_t sector, std::uint32_t offset) {
    std::uint32_t x = trackIndex * 0x9E3779B1u;
    x ^= sector * 0x85EBCA77u + 0x27D4EB2Fu;
    x ^= offset * 0xC2B2AE3Du;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    return static_cast<std::uint8_t>(x);
}

std::uint8_t StoredByte(std::uint32_t code, std::uint32_t trackIndex, std::uint32_t sector, std::uint32_t offset) {
    // Read mode 3 keeps 16 bytes of Q behind the 2352: 12 of Q data, 3 zero, and the
    // P bit in bit 7 of the last, the rest of it zero.
    constexpr std::uint32_t kQAt = 2352, kZeroAt = kQAt + 12, kPAt = kQAt + 15;
    const std::uint8_t pattern = PatternByte(trackIndex, sector, offset);
    if (code != 3 || offset < kZeroAt) return pattern;
    return offset == kPAt ? pattern & 0x80 : 0x00;
}

BuiltImage BuildCdi(const ImageLayout& description) {
    const Layout layout = LayoutOf(description.version);

    // Fill in the defaults: total length, running start address, stored sectors.
    std::vector<std::vector<ResolvedTrack>> sessions;
    std::uint32_t nextLba = 0;
    bool trackBefore = false;
    std::uint64_t dataSize = 0;
    for (const SessionLayout& session : description.sessions) {
        auto& tracks = sessions.emplace_back();
        // The lead-out and lead-in between two sessions, once however many empty
        // sessions lie between them.
        if (trackBefore && !session.tracks.empty()) nextLba += description.sessionGap;
        for (const TrackLayout& t : session.tracks) {
            trackBefore = true;
            ResolvedTrack r;
            r.given = &t;
            // 32-bit sums wrap the same way the converter's do. In v3.5 the extra index
            // lengths belong to the track proper.
            std::uint32_t length = t.pregapLength + t.trackLength;
            if (layout == Layout::V35) {
                for (const std::uint32_t extra : t.extraIndexes) length += extra;
            }
            r.totalLength = t.totalLength.value_or(length);
            r.startLba = t.startLba.value_or(nextLba);
            nextLba = r.startLba + length;
            // An image stores every sector its total length counts, surplus ones included.
            r.storedSectors = t.storedSectors.value_or(r.totalLength);
            r.sectorBytes = StoredSectorSize(t.sectorSizeCode);
            dataSize += std::uint64_t{r.storedSectors} * r.sectorBytes;
            tracks.push_back(r);
        }
    }
    if (dataSize > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("CDI fixture: track data does not fit a 32-bit header offset");
    }

    BuiltImage image;
    image.bytes.resize(static_cast<std::size_t>(dataSize));
    std::uint64_t at = 0;
    std::uint32_t trackIndex = 0;
    for (const auto& tracks : sessions) {
        for (const ResolvedTrack& r : tracks) {
            image.trackDataOffsets.push_back(at);
            for (std::uint32_t sector = 0; sector < r.storedSectors; ++sector) {
                for (std::uint32_t offset = 0; offset < r.sectorBytes; ++offset) {
                    image.bytes[static_cast<std::size_t>(at++)] =
                        StoredByte(r.given->sectorSizeCode, trackIndex, sector, offset);
                }
            }
            ++trackIndex;
        }
    }

    const std::uint64_t headerStart = image.bytes.size();
    image.headerOffset = static_cast<std::uint32_t>(headerStart);
    HeaderWriter w(image.bytes, description.noiseSeed);
    w.U16(description.sessionCount.value_or(CheckedCount16(sessions.size(), "sessions")));
    for (const auto& tracks : sessions) {
        w.U16(CheckedCount16(tracks.size(), "tracks"));
        w.Noise(4);
        for (const ResolvedTrack& r : tracks) {
            image.descriptorOffsets.push_back(w.Position());
            WriteDescriptor(w, layout, r);
        }
        WriteSessionTrailer(w, layout);
    }
    if (layout == Layout::V35) WriteDiscBlock(w, nextLba, description);

    // The trailer. v2/v3 give the header's absolute position; v3.5 gives its distance
    // from the end of the file, trailer included.
    w.U32(description.version);
    const std::uint64_t fileSize = w.Position() + 4;
    const std::uint64_t headerWord = layout == Layout::V35 ? fileSize - headerStart : headerStart;
    if (headerWord > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("CDI fixture: header word does not fit 32 bits");
    }
    w.U32(description.headerOffset.value_or(static_cast<std::uint32_t>(headerWord)));
    return image;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace fixture
