// The two header stages, in which the header chunks are collected while the data area
// is written (layout.h tells which chunk goes where), and their way into the destination
// behind the data. Each keeps its chunks in memory, a few dozen bytes per track, and the
// image is made from those; its staging file in the current folder is a record of them,
// which nothing reads back, so that no other program's bytes can get into the image
// through it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace nrg {

inline constexpr const char* kCueStageName = "nerohdr1.tmp";
inline constexpr const char* kDaoStageName = "nerohdr2.tmp";

class HeaderStage {
public:
    HeaderStage() = default;
    // Creates the staging file `name` in the current folder: a new file put in the place
    // of whatever had the name, a file, a link or another user's file, none of which is
    // written or followed. A name that cannot be given to a new file (a folder of that
    // name, a folder in which the user may not create or replace files, another user's
    // file in a folder with the sticky bit) ends the run naming the file; so does
    // `source`, which would lose its name.
    HeaderStage(const char* name, const platform::InputFile& source);

    // Keeps the bytes and writes them to the staging file; a failed write ends the run
    // naming the file.
    void Append(std::span<const std::uint8_t> bytes);

    // Closes the staging file, which then holds every chunk; the chunks stay here.
    void Close();

    std::span<const std::uint8_t> Chunks() const { return chunks_; }
    const std::string& Name() const { return file_.Name(); }

private:
    platform::OutputFile file_;
    std::vector<std::uint8_t> chunks_;
};

struct HeaderStages {
    HeaderStage cueStage;  // "CUES"
    HeaderStage daoStage;  // "DAOI", then "SINF" / "ETNF"
};

// Before the destination is touched: refuses a destination that is one of the stages.
void CheckStagesFree(const std::string& destinationName);

// Creates both stages, the cue stage first.
HeaderStages CreateHeaderStages(const platform::InputFile& source);

// Closes both staging files, the cue stage's first.
void CloseStages(HeaderStages& stages);

// Appends a stage's chunks to the destination, from memory.
void AppendStage(platform::OutputFile& destination, const HeaderStage& stage);

}  // namespace nrg
