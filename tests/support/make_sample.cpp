// Writes a two-session sample image, an audio track and a Mode2 data track as on a game
// disc, for trying the converter:
//
//   make_sample [--audio-sectors N] [--data-sectors N] [--single-session] [--read-mode M] [PATH]
//   make_sample --audio-cd [--audio-sectors N] [PATH]
//
// PATH defaults to "sample.cdi"; the track lengths (pregaps of 150 sectors not counted)
// default to 750 and 600 sectors. --single-session leaves the data session out, as on
// an audio CD. The benchmark asks for full-size discs this way. The data track starts
// where a recorder puts it, after the first session's lead-out and its own lead-in.
// The audio track is stored in DiscJuggler's read mode 2 (2352-byte sectors) and the
// data track in read mode 1 (2336); --read-mode stores both in mode M instead, 3 for
// sectors with their Q subchannel (2368 bytes) and 4 for sectors with all of it (2448),
// as DiscJuggler copies a disc whose subchannel matters; 0 to 2 are allowed too.
//
// --audio-cd writes a v3.5 audio CD of three tracks of N sectors each instead (750 by
// default), with all an audio CD keeps beside its sound: the tracks' flags (copy
// permitted on all three, pre-emphasis on the second), their ISRCs, the disc's
// catalogue number and CD-Text of the album, its performer and the track titles.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "support/cd_text_builder.h"
#include "support/cdi_builder.h"

namespace {

bool ParseNumber(const char* text, std::uint32_t largest, std::uint32_t& number) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > largest) {
        return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

// Read mode 4, sectors with all of their subchannel, is the last DiscJuggler has.
constexpr std::uint32_t kLastReadMode = 4;

int Usage() {
    std::fprintf(stderr,
                 "usage: make_sample [--audio-sectors N] [--data-sectors N] [--single-session] [--read-mode 0-4] "
                 "[PATH]\n"
                 "       make_sample --audio-cd [--audio-sectors N] [PATH]\n");
    return 2;
}

// Track flags: bit 0 pre-emphasis, bit 1 copy permitted.
constexpr std::uint32_t kCopyPermitted = 0x2, kPreEmphasis = 0x1;

fixture::ImageLayout AudioCd(std::uint32_t sectors) {
    fixture::CdTextContent text;
    text.album = "Quillon Sampler";
    text.performer = "The Quillon Players";
    fixture::ImageLayout layout;
    layout.version = fixture::kVersion35;
    layout.sessions.emplace_back();
    const char* const titles[] = {"Overture", "Shrill Without Emphasis", "Coda"};
    const char* const isrcs[] = {"QZXY02700001", "QZXY02700002", "QZXY02700003"};
    for (int t = 0; t < 3; ++t) {
        fixture::TrackLayout track;
        track.mode = 0;
        track.sectorSizeCode = 2;
        track.pregapLength = 150;
        track.trackLength = sectors;
        track.control = kCopyPermitted | (t == 1 ? kPreEmphasis : 0);
        track.isrc = isrcs[t];
        track.isrcValid = 1;
        layout.sessions.back().tracks.push_back(track);
        text.titles.emplace_back(titles[t]);
        text.performers.emplace_back(text.performer);
    }
    layout.mcn = "0123456789012";
    layout.mcnValid = 1;
    layout.cdText = fixture::EncodeCdText(text);
    return layout;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = "sample.cdi";
    std::uint32_t audioSectors = 750;
    std::uint32_t dataSectors = 600;
    bool singleSession = false;
    bool audioCd = false;
    bool sampleOption = false;  // an option of the default sample, which the audio CD does not take
    std::uint32_t audioReadMode = 2;
    std::uint32_t dataReadMode = 1;
    for (int i = 1; i < argc; ++i) {
        const bool audioOption = std::strcmp(argv[i], "--audio-sectors") == 0;
        const bool dataOption = std::strcmp(argv[i], "--data-sectors") == 0;
        if (audioOption || dataOption) {
            if (i + 1 == argc || !ParseNumber(argv[i + 1], std::numeric_limits<std::uint32_t>::max(),
                                              audioOption ? audioSectors : dataSectors)) {
                return Usage();
            }
            sampleOption = sampleOption || dataOption;
            ++i;
        } else if (std::strcmp(argv[i], "--read-mode") == 0) {
            if (i + 1 == argc || !ParseNumber(argv[i + 1], kLastReadMode, audioReadMode)) {
                return Usage();
            }
            dataReadMode = audioReadMode;
            sampleOption = true;
            ++i;
        } else if (std::strcmp(argv[i], "--single-session") == 0) {
            singleSession = true;
            sampleOption = true;
        } else if (std::strcmp(argv[i], "--audio-cd") == 0) {
            audioCd = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage();
        } else {
            path = argv[i];
        }
    }

    // The audio CD has a layout of its own, which those options do not change.
    if (audioCd && sampleOption) {
        return Usage();
    }

    fixture::ImageLayout layout;
    layout.version = fixture::kVersion3;
    fixture::TrackLayout audio;
    audio.mode = 0;
    audio.sectorSizeCode = audioReadMode;
    audio.pregapLength = 150;
    audio.trackLength = audioSectors;
    fixture::TrackLayout data;
    data.mode = 2;
    data.sectorSizeCode = dataReadMode;
    data.pregapLength = 150;
    data.trackLength = dataSectors;
    layout.sessions = {{{audio}}};
    if (!singleSession) {
        layout.sessions.push_back({{data}});
    }
    if (audioCd) {
        layout = AudioCd(audioSectors);
    }
    try {
        fixture::WriteFile(path, fixture::BuildCdi(layout).bytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample: %s\n", error.what());
        return 1;
    }
    std::printf("Wrote %s\n", path);
    return 0;
}
