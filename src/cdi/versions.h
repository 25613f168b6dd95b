// What each DiscJuggler format version changes in the image's structure, one row per
// version. Everything in the reader that depends on the version asks this table, so a
// new version is one row here (and the test image builder's support for it).
#pragma once

#include <array>
#include <cstdint>

namespace cdi {

inline constexpr std::uint32_t CdiVersion2 = 0x80000004;
inline constexpr std::uint32_t CdiVersion3 = 0x80000005;
inline constexpr std::uint32_t CdiVersion35 = 0x80000006;

// How the trailer's second word gives the header's position.
enum class HeaderWord {
    Position,     // the header's absolute position
    LengthToEnd,  // the header's length counted back from the end of the file
};

struct CdiVersionRules {
    std::uint32_t word;       // the trailer's first word
    const char* versionLine;  // the transcript's line once the trailer is taken
    HeaderWord headerWord;
    // v2 and v3 store exactly two index lengths (pregap and track) at fixed places;
    // v3.5 stores a count and a table, with an optional capacity block before it and
    // CD-Text blocks after it.
    bool indexTable;
    std::int64_t descriptorTail;  // bytes after the sector size code's 33 skipped ones
    // v3.5: FF FF FF FF in bytes 1 to 4 of that tail announces this many more bytes.
    std::int64_t tailBlock;
    std::int64_t sessionTrailer;  // bytes after a session's last descriptor
    // v3.5 ends the header with the disc block: the catalogue number and the CD-Text.
    bool discBlock;
};

inline constexpr std::array<CdiVersionRules, 3> kCdiVersions = {{
    {CdiVersion2, "This is a v2 image\n", HeaderWord::Position, false, 0, 0, 8, false},
    {CdiVersion3, "This is a v3 image\n", HeaderWord::Position, false, 9, 0, 9, false},
    {CdiVersion35, "This is a v3.5 image\n", HeaderWord::LengthToEnd, true, 9, 78, 9, true},
}};

// Every version DiscJuggler writes has a word 0x800000xx. The last 8 bytes of a file
// without such a word are not a DiscJuggler trailer at all: the file is something else,
// or an image cut short or with bytes after it, the trailer's place taken by others.
constexpr bool IsDiscJugglerWord(std::uint32_t word) {
    return (word & 0xFFFFFF00u) == 0x80000000u;
}

static_assert(IsDiscJugglerWord(CdiVersion2) && IsDiscJugglerWord(0x800000FF));
static_assert(!IsDiscJugglerWord(0x05000080) && !IsDiscJugglerWord(0x00000005) && !IsDiscJugglerWord(0x80000100));

// The row of a version word; nothing for a word no row has. The trailer looks the word
// up once, and the image is walked by that row from then on.
constexpr const CdiVersionRules* FindVersion(std::uint32_t word) {
    for (const CdiVersionRules& rules : kCdiVersions) {
        if (rules.word == word) {
            return &rules;
        }
    }
    return nullptr;
}

static_assert(FindVersion(CdiVersion3)->sessionTrailer == 9 && FindVersion(0) == nullptr);

}  // namespace cdi
