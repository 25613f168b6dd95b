#include "nrg/cd_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace nrg {
namespace {

// A pack, 18 bytes:
//   0      type: 0x80 title, 0x81 performer, 0x82 songwriter, 0x83 composer, 0x84 arranger,
//          0x85 message, 0x86 disc id, 0x87 genre, 0x88 table of contents, 0x89 second table
//          of contents, 0x8A-0x8C reserved, 0x8D closed information, 0x8E UPC/EAN and ISRC,
//          0x8F size information
//   1      track of the pack's first character, 0 the disc; in a size-information pack,
//          which of the three it is (0, 1, 2)
//   2      sequence number, from 0 in each block
//   3      bit 7 double-byte characters, bits 4-6 block, bits 0-3 characters of the item
//          that precede this pack
//   4-15   12 bytes of text
//   16-17  CRC of bytes 0-15, inverted, most significant byte first
// A block is one language's text; it ends in three size-information packs whose 36 bytes
// of text, taken together, are:
//   0      character code: 0x00 ISO-8859-1, 0x01 ASCII, 0x80 MS-JIS, 0x81 Korean, 0x82 Mandarin
//   1      first track
//   2      last track
//   3      copyright flags
//   4-19   packs of each type 0x80-0x8F in this block
//   20-27  last sequence number of blocks 0-7, 0 for a block the disc does not have
//   28-35  language code of blocks 0-7
constexpr std::size_t kPackSize = 18;
constexpr std::size_t kTextSize = 12;

constexpr std::uint8_t kFirstType = 0x80;
constexpr std::uint8_t kLastType = 0x8F;
constexpr std::uint8_t kGenre = 0x87;
constexpr std::uint8_t kUpcIsrc = 0x8E;
constexpr std::uint8_t kSizeInformation = 0x8F;

constexpr int kMaxBlocks = 8;
constexpr int kSizeInformationPacks = 3;
constexpr std::size_t kMaxItemBytes = 160;
constexpr unsigned kMaxTrack = 99;
// A genre item opens with a 2-byte genre code, which is no text and may hold zeros.
constexpr std::size_t kGenreCodeBytes = 2;
// An item of just this unit means "the same as the previous track".
constexpr std::uint8_t kTab = 0x09;

struct Pack {
    std::size_t number = 0;  // counted from 1 over all the packs
    std::uint8_t type = 0;
    std::uint8_t track = 0;
    std::uint8_t sequence = 0;
    bool doubleByte = false;
    std::uint8_t block = 0;
    std::span<const std::uint8_t> text;
    std::uint16_t storedCrc = 0;
    std::uint16_t crc = 0;  // of bytes 0-15 as they stand
};

struct SizeInformation {
    std::uint8_t characterCode = 0;
    std::uint8_t firstTrack = 0;
    std::uint8_t lastTrack = 0;
    std::array<std::uint8_t, kLastType - kFirstType + 1> packCounts = {};
    std::array<std::uint8_t, kMaxBlocks> lastSequence = {};
};

// One item of a run: the text of one track, told by where its terminating zero unit is.
struct Item {
    unsigned track = 0;
    std::size_t bytes = 0;  // without the terminating unit
    bool tab = false;       // its first unit is a tab
};

// Packs of one type, one after another within a block: their text is one stream.
struct Run {
    std::uint8_t type = 0;
    std::size_t lastPack = 0;  // number of the run's last pack
    std::vector<Item> items;   // empty items after the last text (padding) left out
    bool unterminated = false;
};

struct Block {
    std::uint8_t number = 0;
    std::span<const Pack> packs;
    std::vector<Run> runs;  // every type but the size information
};

// Types whose items are text a reader shows: the fields, the disc id, the genre and the
// UPC/EAN and ISRC codes.
bool IsTextType(std::uint8_t type) {
    return (type >= kFirstType && type <= kGenre) || type == kUpcIsrc;
}

// The fields of a person's text, title to message: their packs are double-byte exactly
// when the block's character code is.
bool FollowsCharacterCode(std::uint8_t type) {
    return type >= kFirstType && type <= 0x85;
}

bool IsDoubleByteCode(std::uint8_t characterCode) {
    return characterCode == 0x80 || characterCode == 0x81 || characterCode == 0x82;
}

bool IsAll(std::span<const std::uint8_t> bytes, std::uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
}

std::string PackReason(std::size_t k, const char* what) {
    return "pack " + std::to_string(k) + " " + what;
}

std::string BlockReason(std::uint8_t b, const char* what) {
    return "block " + std::to_string(b) + what;
}

Pack ReadPack(std::span<const std::uint8_t> packs, std::size_t index) {
    const std::span<const std::uint8_t, kPackSize> bytes = packs.subspan(index * kPackSize).first<kPackSize>();
    Pack pack;
    pack.number = index + 1;
    pack.type = bytes[0];
    pack.track = bytes[1];
    pack.sequence = bytes[2];
    pack.doubleByte = (bytes[3] & 0x80) != 0;
    pack.block = static_cast<std::uint8_t>((bytes[3] >> 4) & 0x07);
    pack.text = bytes.subspan(4, kTextSize);
    pack.storedCrc = static_cast<std::uint16_t>(bytes[16] << 8 | bytes[17]);
    pack.crc = CdTextCrc(bytes.first<16>());
    return pack;
}

std::vector<Pack> ReadPacks(std::span<const std::uint8_t> packs) {
    std::vector<Pack> out;
    for (std::size_t i = 0; i < packs.size() / kPackSize; ++i) out.push_back(ReadPack(packs, i));
    return out;
}

// Every pack alone: its CRC, then its type.
std::optional<std::string> CheckPacks(const std::vector<Pack>& packs) {
    for (const Pack& pack : packs) {
        if (pack.storedCrc != pack.crc) return PackReason(pack.number, "has a bad CRC");
        if (pack.type < kFirstType || pack.type > kLastType) return PackReason(pack.number, "has an unknown type");
    }
    return std::nullopt;
}

// Blocks 0, 1, 2, ... one after another, the first pack in block 0, and in each block
// sequence numbers from 0 on.
std::optional<std::string> CheckSequence(const std::vector<Pack>& packs) {
    std::uint8_t block = 0;
    unsigned sequence = 0;
    for (const Pack& pack : packs) {
        if (pack.number > 1 && pack.block == block + 1) {
            block = pack.block;
            sequence = 0;
        }
        if (pack.block != block || pack.sequence != sequence) return PackReason(pack.number, "breaks the sequence");
        ++sequence;
    }
    return std::nullopt;
}

// The run's text as units of 1 byte, or 2 in a double-byte pack, cut into items at zero
// units. A pack's track byte names the track of its first character, so the item whose
// zero unit lies in a pack belongs to that track plus the items that ended before it in the
// same pack.
Run DecodeRun(std::span<const Pack> packs) {
    Run run;
    run.type = packs.front().type;
    run.lastPack = packs.back().number;
    std::size_t skip = run.type == kGenre ? kGenreCodeBytes : 0;
    Item open;
    for (const Pack& pack : packs) {
        const std::size_t unit = pack.doubleByte ? 2 : 1;
        unsigned endedInPack = 0;
        for (std::size_t at = 0; at < kTextSize; at += unit) {
            const std::span<const std::uint8_t> bytes = pack.text.subspan(at, unit);
            if (skip > 0) {
                skip -= std::min(skip, unit);
            } else if (IsAll(bytes, 0)) {
                open.track = pack.track + endedInPack;
                run.items.push_back(open);
                ++endedInPack;
                open = Item{};
            } else {
                if (open.bytes == 0) open.tab = IsAll(bytes, kTab);
                open.bytes += unit;
            }
        }
    }
    run.unterminated = open.bytes > 0;
    if (!run.unterminated) {
        while (!run.items.empty() && run.items.back().bytes == 0) run.items.pop_back();
    }
    return run;
}

std::vector<Run> DecodeRuns(std::span<const Pack> packs) {
    std::vector<Run> runs;
    for (std::size_t begin = 0; begin < packs.size();) {
        std::size_t end = begin + 1;
        while (end < packs.size() && packs[end].type == packs[begin].type) ++end;
        if (packs[begin].type != kSizeInformation) runs.push_back(DecodeRun(packs.subspan(begin, end - begin)));
        begin = end;
    }
    return runs;
}

// Only after the sequence check: every block's packs follow one another.
std::vector<Block> SplitBlocks(const std::vector<Pack>& packs) {
    std::vector<Block> blocks;
    for (std::size_t begin = 0; begin < packs.size();) {
        std::size_t end = begin + 1;
        while (end < packs.size() && packs[end].block == packs[begin].block) ++end;
        Block block;
        block.number = packs[begin].block;
        block.packs = std::span<const Pack>(packs).subspan(begin, end - begin);
        block.runs = DecodeRuns(block.packs);
        blocks.push_back(std::move(block));
        begin = end;
    }
    return blocks;
}

bool EndsInSizeInformation(std::span<const Pack> packs) {
    const auto count =
        std::count_if(packs.begin(), packs.end(), [](const Pack& p) { return p.type == kSizeInformation; });
    if (count != kSizeInformationPacks) return false;
    const std::span<const Pack> last = packs.last(kSizeInformationPacks);
    for (int i = 0; i < kSizeInformationPacks; ++i) {
        if (last[i].type != kSizeInformation || last[i].track != i) return false;
    }
    return true;
}

SizeInformation ReadSizeInformation(std::span<const Pack> sizePacks) {
    std::array<std::uint8_t, kSizeInformationPacks* kTextSize> bytes = {};
    for (int i = 0; i < kSizeInformationPacks; ++i) {
        std::copy(sizePacks[i].text.begin(), sizePacks[i].text.end(), bytes.begin() + i * kTextSize);
    }
    SizeInformation info;
    info.characterCode = bytes[0];
    info.firstTrack = bytes[1];
    info.lastTrack = bytes[2];
    std::copy_n(bytes.begin() + 4, info.packCounts.size(), info.packCounts.begin());
    std::copy_n(bytes.begin() + 20, info.lastSequence.size(), info.lastSequence.begin());
    return info;
}

bool PackCountsMatch(const SizeInformation& info, const Block& block) {
    for (std::size_t i = 0; i < info.packCounts.size(); ++i) {
        const auto count = std::count_if(block.packs.begin(), block.packs.end(),
                                         [&](const Pack& p) { return p.type == kFirstType + i; });
        if (count != info.packCounts[i]) return false;
    }
    return true;
}

bool LastSequencesMatch(const SizeInformation& info, const std::vector<Block>& blocks) {
    for (std::size_t b = 0; b < info.lastSequence.size(); ++b) {
        const unsigned last = b < blocks.size() ? blocks[b].packs.back().sequence : 0;
        if (info.lastSequence[b] != last) return false;
    }
    return true;
}

bool TracksMatch(const SizeInformation& info, const Block& block) {
    if (info.firstTrack < 1 || info.firstTrack > info.lastTrack || info.lastTrack > kMaxTrack) return false;
    for (const Run& run : block.runs) {
        if (!IsTextType(run.type)) continue;
        for (const Item& item : run.items) {
            if (item.track > 0 && (item.track < info.firstTrack || item.track > info.lastTrack)) return false;
        }
    }
    return true;
}

bool DoubleByteFlagsMatch(const SizeInformation& info, const Block& block) {
    const bool doubleByte = IsDoubleByteCode(info.characterCode);
    return std::all_of(block.packs.begin(), block.packs.end(),
                       [&](const Pack& p) { return !FollowsCharacterCode(p.type) || p.doubleByte == doubleByte; });
}

// The block ends in exactly its three size-information packs, and they tell the block as
// it is.
std::optional<std::string> CheckSizeInformation(const Block& block, const std::vector<Block>& blocks) {
    const bool any =
        std::any_of(block.packs.begin(), block.packs.end(), [](const Pack& p) { return p.type == kSizeInformation; });
    if (!any) return BlockReason(block.number, " has no size information");
    if (!EndsInSizeInformation(block.packs)) {
        return BlockReason(block.number, "'s size information is not its last three packs");
    }
    const SizeInformation info = ReadSizeInformation(block.packs.last(kSizeInformationPacks));
    if (!PackCountsMatch(info, block) || !LastSequencesMatch(info, blocks) || !TracksMatch(info, block) ||
        !DoubleByteFlagsMatch(info, block)) {
        return BlockReason(block.number, "'s size information does not match its packs");
    }
    return std::nullopt;
}

// The items name tracks the image has, fit a reader's field, and a tab has a track before
// it to repeat.
std::optional<std::string> CheckItems(const Block& block, unsigned firstSessionTracks) {
    if (block.packs.front().track != 0) return BlockReason(block.number, " does not start at track 0");
    std::array<bool, kLastType - kFirstType + 1> textSeen = {};
    for (const Run& run : block.runs) {
        const bool text = IsTextType(run.type);
        for (const Item& item : run.items) {
            if (item.track > firstSessionTracks) {
                return "text of track " + std::to_string(item.track) + ", beyond the first session's track count";
            }
            if (text && item.bytes > kMaxItemBytes) return "an item longer than 160 bytes";
            bool& seen = textSeen[run.type - kFirstType];
            if (text && item.tab && !seen) {
                return "a tab for track " + std::to_string(item.track) + ", which has no previous track";
            }
            if (item.bytes > 0) seen = true;
        }
        if (text && run.unterminated) return PackReason(run.lastPack, "leaves an item unterminated");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CdTextRefusal(std::span<const std::uint8_t> packs, std::uint16_t firstSessionTracks) {
    if (packs.size() % kPackSize != 0) return "length is not a multiple of 18";
    const std::vector<Pack> all = ReadPacks(packs);
    if (auto reason = CheckPacks(all)) return reason;
    if (auto reason = CheckSequence(all)) return reason;
    const std::vector<Block> blocks = SplitBlocks(all);
    for (const Block& block : blocks) {
        if (auto reason = CheckSizeInformation(block, blocks)) return reason;
    }
    for (const Block& block : blocks) {
        if (auto reason = CheckItems(block, firstSessionTracks)) return reason;
    }
    return std::nullopt;
}

}  // namespace nrg
