// Writes a two-session sample image, an audio track and a Mode2 data track as on a game
// disc, for trying the converter:
//
//   make_sample [--audio-sectors N] [--data-sectors N] [--single-session] [PATH]
//
// PATH defaults to "sample.cdi"; the track lengths (pregaps of 150 sectors not counted)
// default to 750 and 600 sectors. --single-session leaves the data session out, as on
// an audio CD. The benchmark asks for full-size discs this way. The data track starts
// where a recorder puts it, after the first session's lead-out and its own lead-in.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "support/cdi_builder.h"

namespace {

bool ParseSectors(const char* text, std::uint32_t& sectors) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    sectors = static_cast<std::uint32_t>(value);
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: make_sample [--audio-sectors N] [--data-sectors N] [--single-session] [PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = "sample.cdi";
    std::uint32_t audioSectors = 750;
    std::uint32_t dataSectors = 600;
    bool singleSession = false;
    for (int i = 1; i < argc; ++i) {
        const bool audioOption = std::strcmp(argv[i], "--audio-sectors") == 0;
        const bool dataOption = std::strcmp(argv[i], "--data-sectors") == 0;
        if (audioOption || dataOption) {
            if (i + 1 == argc || !ParseSectors(argv[i + 1], audioOption ? audioSectors : dataSectors)) {
                return Usage();
            }
            ++i;
        } else if (std::strcmp(argv[i], "--single-session") == 0) {
            singleSession = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage();
        } else {
            path = argv[i];
        }
    }

    fixture::ImageLayout layout;
    layout.version = fixture::kVersion3;
    fixture::TrackLayout audio;
    audio.mode = 0;
    audio.sectorSizeCode = 2;
    audio.pregapLength = 150;
    audio.trackLength = audioSectors;
    fixture::TrackLayout data;
    data.mode = 2;
    data.sectorSizeCode = 1;
    data.pregapLength = 150;
    data.trackLength = dataSectors;
    layout.sessions = {{{audio}}};
    if (!singleSession) {
        layout.sessions.push_back({{data}});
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
