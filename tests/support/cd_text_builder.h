// Encodes CD-Text into the raw packs of a disc's lead-in, as a recorder writes them, from
// an album's titles and performers; and spoils them, one way for each reason an image
// cannot carry them.
#pragma once

#include <string>
#include <vector>

#include "support/bytes.h"

namespace fixture {

// Each value breaks one thing of an otherwise good disc; the comment says where, which is
// the pack or block the refusal then names.
enum class CdTextSpoil {
    None,
    Length,                  // the last byte cut off
    Crc,                     // the CRC of the last pack
    UnknownType,             // pack 2 of type 0x90
    Sequence,                // pack 2 numbered 0 again
    NoSizeInformation,       // block 0 without its three size-information packs
    SizeInformationNotLast,  // block 0's size information moved to its front
    SizeInformationCounts,   // block 0's size information counts one title pack too many
    NotTrackZero,            // block 0's first pack names track 1 (its last track raised to match)
    Unterminated,            // the last title runs to the end of its run without a zero
    BeyondTracks,            // one title more than the disc's tracks (its last track raised to match)
    LongItem,                // the first title 161 bytes long
    TabFirstTrack,           // no album title, and a tab for the first track's title
};

struct CdTextContent {
    std::string album;                      // TITLE of track 0
    std::string performer;                  // PERFORMER of track 0
    std::vector<std::string> titles;        // TITLE of tracks 1..n; "\t" repeats the one before
    std::vector<std::string> performers;    // PERFORMER of tracks 1..n, may be empty
    int blocks = 1;                         // 1 or 2 (the second block a copy in another language code)
    CdTextSpoil spoil = CdTextSpoil::None;  // one way to break an otherwise good disc
};

// The raw packs, 18 bytes each: per block the titles, the performers (when there are any)
// and the three size-information packs, every pack with its CRC. Text in ISO-8859-1,
// block 0 in English (language code 0x09), block 1 in German (0x08). The disc's tracks are
// 1 to the number of titles.
Bytes EncodeCdText(const CdTextContent& content);

}  // namespace fixture
