// The two staging files the header chunks are collected in while the data area is
// written (layout.h tells which chunk goes where), and their way back into the
// destination behind the data.
#pragma once

#include <cstdint>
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

// A stage closed and opened again for reading, by its name, so that what is read back
// is what reached the disk.
struct ClosedStage {
    platform::InputFile file;
    std::uint64_t size = 0;
};

struct ClosedStages {
    ClosedStage cue;
    ClosedStage dao;
};

// Closes both stages, then opens both again; refused when a name no longer leads to the
// file the run claims.
ClosedStages CloseStages(HeaderStages& stages);

// Appends a closed stage whole to the destination.
void AppendStage(platform::OutputFile& destination, ClosedStage& stage);

}  // namespace nrg
