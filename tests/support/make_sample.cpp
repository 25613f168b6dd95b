// Writes a small two-session sample image, an audio track and a Mode2 data track as on
// a game disc, for trying the converter: make_sample [PATH], default "sample.cdi".
#include <cstdio>
#include <exception>

#include "support/cdi_builder.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "sample.cdi";
    fixture::ImageLayout layout;
    layout.version = fixture::kVersion3;
    fixture::TrackLayout audio;
    audio.mode = 0;
    audio.sectorSizeCode = 2;
    audio.pregapLength = 150;
    audio.trackLength = 750;
    fixture::TrackLayout data;
    data.mode = 2;
    data.sectorSizeCode = 1;
    data.pregapLength = 150;
    data.trackLength = 600;
    data.startLba = 11400;
    layout.sessions = {{{audio}}, {{data}}};
    try {
        fixture::WriteFile(path, fixture::BuildCdi(layout).bytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample: %s\n", error.what());
        return 1;
    }
    std::printf("Wrote %s\n", path);
    return 0;
}
