// The header chunks come into being while the image is walked, interleaved with the
// track data, and the cue sheet and the disc-at-once chunk grow at the same time; so
// they are collected in two staging files and appended after the data at the end.
//
// Destination layout: data area, "CUES", "DAOI", per session "SINF" (+ "ETNF" after
// the first), "END!" with size 0, then the footer "NERO" + offset of the first chunk.
#pragma once

#include <string>

#include "platform/files/file.h"

namespace nrg {

inline constexpr const char* kCueStageName = "nerohdr1.tmp";
inline constexpr const char* kDaoStageName = "nerohdr2.tmp";

// Both are claimed by the run from their creation to its end, so two conversions in one
// folder cannot mix their headers.
struct HeaderStages {
    platform::OutputFile cueStage;  // "CUES"
    platform::OutputFile daoStage;  // "DAOI", then "SINF" / "ETNF"
};

// Before the destination is touched: refuses a destination that is one of the stages,
// and a run whose stages another conversion holds.
void CheckStagesFree(const std::string& destinationName);

// Creates both stages in the current directory, emptying earlier ones; a symbolic link
// or anything but a regular file of a stage's name is refused, not followed. `source`
// is kept from being written over.
HeaderStages CreateHeaderStages(const platform::InputFile& source);

// Appends both stages, the end chunk and the footer after the track data.
void InjectHeader(platform::OutputFile& destination, HeaderStages& stages);

}  // namespace nrg
