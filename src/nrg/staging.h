// The two header stages, in which the header chunks are collected while the data area
// is written (layout.h tells which chunk goes where), and their way into the destination
// behind the data. Each keeps its chunks in memory, a few dozen bytes per track, and the
// image is made from those, so that no other program's bytes can get into the image.
//
// Each stage also leaves its chunks in a staging file of the current folder, a record
// that nothing reads back and that must never cost the conversion or anybody's file. So
// the name is looked at before the destination is touched, and the staging file is kept
// only where what has the name may go: nothing, an empty file, or a file of the user's
// own that begins with a chunk of this tool's, and never the source or the destination.
// A staging file that is not kept is left exactly as it is; the conversion goes on
// without it, and the caller is told which one and why.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/primitives.h"
#include "platform/files/staging_file.h"

namespace nrg {

inline constexpr const char* kCueStageName = "nerohdr1.tmp";
inline constexpr const char* kDaoStageName = "nerohdr2.tmp";

// What the destination's name leads to, its links followed, as far as the stages need to
// know whether one of them is the destination.
struct DestinationPlace {
    platform::os::FileFacts folder;  // the folder the name ends in
    std::string name;                // the name within that folder
    platform::os::FileFacts file;    // the file of that name, if there is one
};

// A staging file that is not kept, and why: "Is the destination", "Not a staging file of
// this tool", or the system's text for the call that failed.
struct StageNotKept {
    std::string name;
    std::string reason;
};

class HeaderStage {
public:
    HeaderStage() = default;
    // Looks at the staging file `name`, a link not followed, and decides whether it is
    // kept; nothing is made yet.
    HeaderStage(const char* name, const platform::InputFile& source, const DestinationPlace& destination = {});

    // Makes a kept staging file: a new file put in the place of whatever had the name.
    void Make();

    // Keeps the bytes; the staging file gets them when the stage is closed.
    void Append(std::span<const std::uint8_t> bytes);

    // Writes the chunks to the staging file and closes it; one that cannot be written or
    // closed is removed, and not kept. The chunks stay here.
    void Close();

    std::span<const std::uint8_t> Chunks() const { return chunks_; }
    const std::string& Name() const { return name_; }
    // Why the staging file is not kept; empty while it is.
    const std::string& NotKept() const { return notKept_; }

private:
    void Judge(const platform::InputFile& source, const DestinationPlace& destination);

    std::string name_;
    platform::StagingFile file_;
    std::vector<std::uint8_t> chunks_;
    std::string notKept_;
};

struct HeaderStages {
    HeaderStage cueStage;  // "CUES"
    HeaderStage daoStage;  // "DAOI", then "SINF" / "ETNF"
};

// Before the destination is touched: looks at both staging files, the cue stage's first.
HeaderStages CreateHeaderStages(const platform::InputFile& source, const DestinationPlace& destination = {});

// Each of the steps below tells which stages it left without their staging file, the
// cue stage first: the look, the making, and the writing and closing at the end.
std::vector<StageNotKept> StagesNotKept(const HeaderStages& stages);
// After the destination is opened.
std::vector<StageNotKept> MakeStages(HeaderStages& stages);
std::vector<StageNotKept> CloseStages(HeaderStages& stages);

// Appends a stage's chunks to the destination, from memory.
void AppendStage(platform::OutputFile& destination, const HeaderStage& stage);

}  // namespace nrg
