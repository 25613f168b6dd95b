// Writes the fuzzer's seed corpus with the test image builder: small v2, v3 and v3.5
// images of one to three sessions in every mode and read mode, laid out as real files
// are (later sessions after the lead-out and lead-in, v3.5 descriptors with their
// capacity and tail blocks, the disc block), truncated tracks, and an image for every
// way the tool refuses one, and an audio CD with flags, ISRCs, MCN and CD-Text.
// make_fuzz_corpus FOLDER
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cd_text_builder.h"
#include "support/cdi_builder.h"

namespace {

using fixture::Image;
using fixture::ImageLayout;
using fixture::TrackLayout;

// Tracks of a few sectors keep every seed small, so the fuzzer spends its time on the
// header rather than on copying.
TrackLayout Track(std::uint32_t mode, std::uint32_t sectorSizeCode, std::uint32_t pregap = 1,
                  std::uint32_t length = 3) {
    return fixture::Track(mode, sectorSizeCode, pregap, length);
}

struct Seed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> Build(const ImageLayout& layout) {
    return fixture::BuildCdi(layout).bytes;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// The image with 16 unused bytes in front of its header, so that one without track
// data still has a header offset other than 0.
std::vector<std::uint8_t> WithLeadingGap(ImageLayout layout) {
    layout.headerOffset = 16;
    std::vector<std::uint8_t> bytes = Build(layout);
    bytes.insert(bytes.begin(), 16, 0x00);
    return bytes;
}

std::vector<Seed> Seeds() {
    const std::uint32_t v2 = fixture::kVersion2;
    const std::uint32_t v3 = fixture::kVersion3;
    const std::uint32_t v35 = fixture::kVersion35;
    std::vector<Seed> seeds;
    auto add = [&seeds](std::string name, std::vector<std::uint8_t> bytes) {
        seeds.push_back({std::move(name), std::move(bytes)});
    };

    // Images that convert.
    add("v2-audio", Build(Image(v2, {{{Track(0, 2)}}})));
    add("v3-audio-mode1", Build(Image(v3, {{{Track(0, 2), Track(1, 0, 0, 3)}}})));
    add("v3-audio-then-mode2", Build(Image(v3, {{{Track(0, 2)}}, {{Track(2, 1)}}})));
    add("v2-three-sessions", Build(Image(v2, {{{Track(0, 2), Track(0, 2, 0, 2)}}, {}, {{Track(1, 2), Track(2, 2)}}})));
    add("v3-every-mode-code",
        Build(Image(v3,
                    {{{Track(0, 0), Track(1, 0), Track(2, 1), Track(1, 2), Track(2, 2), Track(2, 0), Track(1, 1)}}})));
    add("v3-empty-first-session", Build(Image(v3, {{}, {{Track(1, 0)}}})));
    // Whole sectors with subchannel: Q alone (read mode 3), expanded as it is written,
    // and all of it (read mode 4), beside and behind sectors without.
    add("v3-read-modes-3-and-4",
        Build(Image(v3, {{{Track(0, 3), Track(1, 4), Track(2, 2)}}, {{Track(2, 3), Track(0, 4), Track(1, 3)}}})));
    add("v2-read-mode-3-audio", Build(Image(v2, {{{Track(0, 3, 2, 4)}}})));
    add("v35-read-mode-4-two-sessions", Build(Image(v35, {{{Track(0, 4)}}, {{Track(2, 4)}}})));
    add("v2-empty-sessions", WithLeadingGap(Image(v2, {{}, {}})));
    {
        ImageLayout layout = Image(v3, {{{Track(0, 2), Track(1, 0)}}});
        layout.sessions[0].tracks[0].nameLength = 255;
        layout.sessions[0].tracks[1].nameLength = 7;
        add("v3-long-names", Build(layout));
    }
    {
        ImageLayout layout = Image(v2, {{{Track(0, 2), Track(0, 2)}}, {{Track(2, 1)}}});
        layout.sessions[0].tracks[0].totalLength = 3;
        layout.sessions[1].tracks[0].totalLength = 1;
        add("v2-truncated-tracks", Build(layout));
    }
    {
        ImageLayout layout = Image(v3, {{{Track(0, 2)}}, {{Track(1, 0, 2, 0)}}, {{Track(2, 1, 1, 1)}}});
        add("v3-later-data-tracks-of-0-and-1-sectors", Build(layout));
    }
    {
        ImageLayout layout = Image(v3, {{{Track(0, 2, 0, 1)}}});
        layout.sessions[0].tracks[0].totalLength = 9;  // more stored than used
        layout.sessions[0].tracks[0].storedSectors = 9;
        add("v3-surplus-sectors", Build(layout));
    }
    add("v35-audio", Build(Image(v35, {{{Track(0, 2)}}})));
    {
        // An audio CD with all it keeps beside its sound: flags, ISRCs, the catalogue
        // number and CD-Text of two blocks.
        ImageLayout layout = Image(v35, {{{Track(0, 2), Track(0, 2)}}});
        for (TrackLayout& track : layout.sessions[0].tracks) {
            track.control = 0x3;
            track.isrc = "QZXY02700001";
            track.isrcValid = 1;
        }
        layout.mcn = "0123456789012";
        layout.mcnValid = 1;
        fixture::CdTextContent text;
        text.album = "Album";
        text.titles = {"One", "Two"};
        text.performers = {"A", "B"};
        text.blocks = 2;
        layout.cdText = fixture::EncodeCdText(text);
        add("v35-audio-cd", Build(layout));
    }
    {
        ImageLayout layout = Image(v35, {{{Track(0, 2), Track(1, 0)}}, {{Track(2, 1)}}});
        layout.sessions[0].tracks[0].extraIndexes = {2, 1};
        layout.sessions[0].tracks[1].cdTextBlocks = 1;
        layout.sessions[1].tracks[0].nameLength = 9;
        add("v35-index-parts-and-cd-text", Build(layout));
    }
    {
        // Without the blocks real descriptors carry, and with the addresses run on
        // across the sessions: layouts the reader walks all the same.
        ImageLayout layout = Image(v35, {{{Track(0, 2)}}, {{Track(2, 1)}}});
        layout.sessionGap = 0;
        layout.sessions[0].tracks[0].capacityBlock = false;
        layout.sessions[1].tracks[0].tailBlock = false;
        add("v35-without-capacity-or-tail-block", Build(layout));
    }

    // Every way an image is refused.
    const std::vector<std::uint8_t> good = Build(Image(v3, {{{Track(0, 2)}}, {{Track(2, 1)}}}));
    add("empty", {});
    add("seven-bytes", Cut(good, 7));
    {
        ImageLayout layout = Image(v3, {{{Track(0, 2)}}});
        layout.headerOffset = 0;
        add("header-offset-0", Build(layout));
        layout.headerOffset = 0x7FFFFFF0;
        add("header-offset-beyond-the-end", Build(layout));
    }
    add("unsupported-version", Build(Image(0x04000080, {{{Track(0, 2)}}})));
    {
        ImageLayout layout = Image(v2, {{{Track(0, 2)}}});
        layout.sessionCount = 0;
        add("session-count-0", Build(layout));
        layout.sessionCount = 60000;
        add("session-count-too-large", Build(layout));
    }
    {
        ImageLayout layout = Image(v3, {{{Track(0, 2), Track(1, 0)}}});
        layout.sessions[0].tracks[1].breakFirstMark = true;
        add("first-start-mark", Build(layout));
        layout.sessions[0].tracks[1].breakFirstMark = false;
        layout.sessions[0].tracks[1].breakSecondMark = true;
        add("second-start-mark", Build(layout));
    }
    {
        ImageLayout layout = Image(v2, {{{Track(0, 2)}}});
        layout.sessions[0].tracks[0].sectorSizeCode = 5;
        add("sector-size-code-5", Build(layout));
        layout.sessions[0].tracks[0].mode = 7;
        add("sector-size-code-5-and-mode-7", Build(layout));
        layout.sessions[0].tracks[0].sectorSizeCode = 2;
        layout.sessions[0].tracks[0].mode = 3;
        add("mode-3", Build(layout));
    }
    {
        ImageLayout layout = Image(v3, {{{Track(0, 2)}}});
        layout.sessions[0].tracks[0].storedSectors = 3;  // of 4, though not marked truncated
        add("data-beyond-the-end", Build(layout));
        layout.sessions[0].tracks[0].storedSectors.reset();
        layout.sessions[0].tracks[0].trackLength = 0xFFFFFFF0;
        layout.sessions[0].tracks[0].totalLength = 0xFFFFFFF1;
        layout.sessions[0].tracks[0].storedSectors = 4;
        add("huge-track", Build(layout));
    }
    {
        // Cut off inside the header: a trailer copied over from the whole image keeps
        // the cut image readable up to the cut.
        const fixture::BuiltImage built = fixture::BuildCdi(Image(v3, {{{Track(0, 2), Track(1, 0)}}}));
        const std::size_t trailer = built.bytes.size() - 8;
        for (const std::size_t cut : {std::size_t{built.headerOffset + 1}, std::size_t{built.descriptorOffsets[1] + 60},
                                      std::size_t{built.descriptorOffsets[1] + 140}}) {
            std::vector<std::uint8_t> bytes = Cut(built.bytes, cut);
            bytes.insert(bytes.end(), built.bytes.begin() + static_cast<std::ptrdiff_t>(trailer), built.bytes.end());
            add("header-cut-at-" + std::to_string(cut), bytes);
        }
        add("cut-in-half", Cut(built.bytes, built.bytes.size() / 2));
        add("last-byte-missing", Cut(built.bytes, built.bytes.size() - 1));
    }
    {
        // v3.5 finds its header only by walking it: one cut short, and one whose first
        // tail block is unmarked, so that the walk reads the next session from inside it.
        const fixture::BuiltImage built = fixture::BuildCdi(Image(v35, {{{Track(0, 2)}}, {{Track(1, 0)}}}));
        add("v35-last-byte-missing", Cut(built.bytes, built.bytes.size() - 1));
        std::vector<std::uint8_t> bytes = built.bytes;
        // Byte 1 of the tail, which begins 9 bytes before the end of a v3 descriptor;
        // the capacity block makes a v3.5 one 8 bytes longer.
        bytes.at(static_cast<std::size_t>(built.descriptorOffsets[0]) + 150 + 8 - 9 + 1) = 0x00;
        add("v35-tail-block-unmarked", bytes);
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus FOLDER\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        const std::vector<Seed> seeds = Seeds();
        for (const Seed& seed : seeds) {
            fixture::WriteFile(std::string(argv[1]) + "/" + seed.name + ".cdi", seed.bytes);
        }
        std::printf("Wrote %zu seed images to %s\n", seeds.size(), argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_fuzz_corpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
