// The header chunks come into being while the image is walked, interleaved with the
// track data, and the cue sheet and the disc-at-once chunk grow at the same time; so
// they are collected in two staging files and appended after the data at the end.
//
// Destination layout: data area, "CUES", "DAOI", per session "SINF" (+ "ETNF" after
// the first), "END!" with size 0, then the footer "NERO" + offset of the first chunk.
#pragma once

#include "platform/file.h"

namespace nrg {

inline constexpr const char* kCueStageName = "nerohdr1.tmp";
inline constexpr const char* kDaoStageName = "nerohdr2.tmp";

struct HeaderStages {
    platform::OutputFile cueStage;  // "CUES"
    platform::OutputFile daoStage;  // "DAOI", then "SINF" / "ETNF"
};

// Creates both stages in the current directory, emptying earlier ones. `source` is
// kept from being written over.
HeaderStages CreateHeaderStages(const platform::InputFile& source);

// Appends both stages, the end chunk and the footer after the track data.
void InjectHeader(platform::OutputFile& destination, HeaderStages& stages);

}  // namespace nrg
