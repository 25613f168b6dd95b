// The one walk over the image header: the session blocks, each with its session header,
// its track descriptors and its trailer. The conversion and the v3.5 pre-walk both walk
// the header this way; they differ only in the reader they walk with, which decides what
// a read the file cannot serve and a refused descriptor mean.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "cdi/image_info.h"
#include "cdi/source.h"
#include "core/fatal_error.h"

namespace cdi {

// The conversion's reader: a read past the end of the file is a cut-off header, and a
// refusal ends the run with its text.
struct PassReader {
    Source& source;

    void Bytes(std::uint8_t* out, std::size_t count) { ReadHeaderBytes(source, out, count); }
    std::uint8_t U8() { return ReadHeader8(source); }
    std::uint16_t U16() { return ReadHeader16(source); }
    std::uint32_t U32() { return ReadHeader32(source); }
    void Skip(std::int64_t count) { source.Skip(count); }
    std::int64_t Position() const { return source.position; }
    // The header is not laid out as this version's is.
    [[noreturn]] void RefuseLayout(const char* text) { core::FatalError(core::FatalKind::FormatError, text); }
    // A descriptor whose values the conversion cannot use.
    [[noreturn]] void RefuseValue(const char* text) { core::FatalError(core::FatalKind::FormatError, text); }
};

// Thrown by the probe's reader where the walk cannot go on.
struct HeaderEnds {};

// The pre-walk's reader: it lets through only reads that lie wholly before `limit`, the
// start of the image trailer, and stops the walk quietly where the layout breaks. It
// checks the layout only, so values the conversion refuses with their own texts pass.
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
    std::uint8_t U8() { return Checked(ReadHeader8); }
    std::uint16_t U16() { return Checked(ReadHeader16); }
    std::uint32_t U32() { return Checked(ReadHeader32); }
    void Skip(std::int64_t count) { source.Skip(count); }
    std::int64_t Position() const { return source.position; }
    [[noreturn]] void RefuseLayout(const char*) { throw HeaderEnds{}; }
    void RefuseValue(const char*) {}

    template <typename Value>
    Value Checked(Value (*read)(Source&)) {
        Need(sizeof(Value));
        return read(source);
    }
};

namespace walk {

// Every descriptor opens with this mark, twice.
inline constexpr std::array<std::uint8_t, 10> TrackStartMark = {0x00, 0x00, 0x01, 0x00, 0x00,
                                                                0x00, 0xFF, 0xFF, 0xFF, 0xFF};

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
//   X+42        4  sectorSizeCode
//   X+46       33  skipped
//   X+79           the version's tail: none in v2, 9 bytes in v3 and v3.5; in v3.5
//                  FF FF FF FF in its bytes 1 to 4 announces 78 more bytes
//
// v2 and v3 never read the three v3.5 words: they pass over them, with I = 2 and
// F = C = 0, so their fields stay at the fixed places (pregapLength N+50, mode N+64,
// sectorSizeCode N+104; 141 + N bytes in v2, 150 + N in v3).

// The stretches in front of and behind the name.
inline constexpr std::int64_t kBeforeNameLength = 4, kAfterName = 19;
// The stretches v3.5 lets grow, and the room v2 and v3 keep for them.
inline constexpr std::uint32_t kCapacityWord = 0x80000000;
inline constexpr std::int64_t kCapacityWordSize = 4, kCapacityBlock = 8, kIndexCountSize = 2, kCdTextCountSize = 4;
inline constexpr std::uint16_t kFixedIndexCount = 2;  // v2/v3: the pregap and the track
inline constexpr int kCdTextFields = 18;              // each an 8-bit length and that many bytes
// From the mode word to the version's tail.
inline constexpr std::int64_t kBeforeMode = 2, kBeforeStartLba = 12, kBeforeSectorSizeCode = 16,
                              kAfterSectorSizeCode = 33;
// v3.5's tail block, announced inside the tail; and a session header's unread bytes.
inline constexpr std::uint32_t kTailBlockMark = 0xFFFFFFFF;
inline constexpr std::int64_t kTailBlockMarkAt = 1, kSessionHeaderSkip = 4;

inline constexpr const char* kNoStartMark = "Unsupported format: Could not find the track start mark";
inline constexpr const char* kNoIndexTable = "Unsupported format: Track index table not supported";

template <typename Reader>
bool StartMarkFollows(Reader& in) {
    std::array<std::uint8_t, TrackStartMark.size()> mark{};
    in.Bytes(mark.data(), mark.size());
    return mark == TrackStartMark;
}

// What the index table of a descriptor allows: index 0 (the pregap) and at least one
// part of the track proper, whose lengths add up to a 32-bit track length.
struct IndexTable {
    std::uint16_t count = kFixedIndexCount;
    bool lengthFits = true;

    bool Usable() const { return count >= 2 && lengthFits; }
};

// From the end of the two start marks through the mode word: as far as the look-ahead
// at the first track's mode goes. Every read lies before the mode word, so it fails
// only where reading the mode word alone would.
template <typename Reader>
IndexTable WalkToMode(Reader& in, const CdiVersionRules& rules, TrackInfo& track) {
    in.Skip(kBeforeNameLength);
    track.nameLength = in.U8();
    in.Skip(track.nameLength + kAfterName);
    IndexTable table;
    if (rules.indexTable) {
        if (in.U32() == kCapacityWord) {
            in.Skip(kCapacityBlock);
        }
        table.count = in.U16();
    } else {
        in.Skip(kCapacityWordSize + kIndexCountSize);
    }
    std::uint64_t trackLength = 0;
    for (std::uint32_t index = 0; index < table.count; ++index) {
        const std::uint32_t length = in.U32();
        if (index == 0) {
            track.pregapLength = length;
        } else {
            trackLength += length;
        }
    }
    if (table.count >= 2) {
        table.lengthFits = trackLength <= std::numeric_limits<std::uint32_t>::max();
        track.trackLength = static_cast<std::uint32_t>(trackLength);
    }
    if (rules.indexTable) {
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
    return table;
}

template <typename Reader>
void WalkAfterMode(Reader& in, const CdiVersionRules& rules, TrackInfo& track) {
    in.Skip(kBeforeStartLba);
    track.startLba = in.U32();
    track.totalLength = in.U32();
    in.Skip(kBeforeSectorSizeCode);
    track.sectorSizeCode = in.U32();
    in.Skip(kAfterSectorSizeCode);
    if (rules.tailBlock != 0) {
        in.Skip(kTailBlockMarkAt);
        const bool tailBlock = in.U32() == kTailBlockMark;
        in.Skip(rules.descriptorTail - kTailBlockMarkAt - 4 + (tailBlock ? rules.tailBlock : 0));
    } else {
        in.Skip(rules.descriptorTail);
    }
}

// Reads one descriptor into `track` and checks it, in this order: the two start marks,
// the index table, the sector size code, the mode.
template <typename Reader>
void ReadDescriptor(Reader& in, const CdiVersionRules& rules, TrackInfo& track) {
    if (!StartMarkFollows(in) || !StartMarkFollows(in)) {
        in.RefuseLayout(kNoStartMark);
    }
    const IndexTable table = WalkToMode(in, rules, track);
    WalkAfterMode(in, rules, track);

    if (!table.Usable()) {
        in.RefuseValue(kNoIndexTable);
    }
    switch (track.sectorSizeCode) {
        case 0: track.sectorSize = 2048; break;
        case 1: track.sectorSize = 2336; break;
        case 2: track.sectorSize = 2352; break;
        default: in.RefuseValue("Unsupported sector size");
    }
    if (track.mode > kMode2) {
        in.RefuseValue("Unsupported format: Track mode not supported");
    }
}

template <typename Reader>
void ReadSessionHeader(Reader& in, SessionInfo& session) {
    session.trackCount = in.U16();
    in.Skip(kSessionHeaderSkip);
}

}  // namespace walk

// Walks `sessionCount` session blocks from the reader's position. The walk raises the
// session number before each session header and the track number before each
// descriptor, and tells the visitor as it goes:
//   visitor.SessionBegins(session, position after the session header)
//   visitor.TrackRead(session, track)   once per descriptor, with the track's values
//   visitor.SessionEnds(session, track) with the session's last track (or the record as
//                                       an earlier session left it, for an empty one)
// The visitor works with the records as the walk left them; it may move the file's
// other users anywhere, but not the reader's position.
template <typename Reader, typename Visitor>
void WalkSessions(Reader& in, const CdiVersionRules& rules, std::uint16_t sessionCount, SessionInfo& session,
                  TrackInfo& track, Visitor& visitor) {
    for (std::uint16_t sessionsLeft = sessionCount; sessionsLeft > 0; --sessionsLeft) {
        ++session.sessionNumber;
        walk::ReadSessionHeader(in, session);
        visitor.SessionBegins(session, in.Position());
        for (std::uint16_t tracksLeft = session.trackCount; tracksLeft > 0; --tracksLeft) {
            ++track.trackNumber;
            walk::ReadDescriptor(in, rules, track);
            visitor.TrackRead(session, track);
        }
        visitor.SessionEnds(session, track);
        in.Skip(rules.sessionTrailer);
    }
}

}  // namespace cdi
