#include "nrg/staging.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "nrg/chunk_output.h"

namespace nrg {

namespace {

namespace os = platform::os;

constexpr const char* kIsTheDestination = "Is the destination";
constexpr const char* kNotAStagingFile = "Not a staging file of this tool";

// A staging file of this tool begins with the first chunk of its stage, one of these;
// any other bytes are somebody else's.
constexpr std::array<std::string_view, 5> kStagedTags = {"CUES", "DAOI", "CDTX", "SINF", "ETNF"};
constexpr std::size_t kTagSize = 4;

bool BeginsWithStagedTag(const char (&start)[kTagSize], std::size_t got) {
    return got == kTagSize && std::any_of(kStagedTags.begin(), kStagedTags.end(), [&](std::string_view tag) {
               return tag == std::string_view(start, kTagSize);
           });
}

// The destination's name leads to the entry, through links or a linked folder, or the
// entry is the destination's file under a second name.
bool IsDestination(const os::FileFacts& entry, const os::FileFacts& folder, const std::string& name,
                   const DestinationPlace& destination) {
    return (os::SameFile(folder, destination.folder) && os::SameName(name, destination.name)) ||
           os::SameFile(entry, destination.file);
}

// The source, or the same image seen through another mount (a FUSE view, an overlay),
// which shows it under other device and inode numbers but with its size and modification
// time. A staging file that only happens to agree in both is not kept either, which
// costs nothing.
bool IsSource(const os::FileFacts& entry, const platform::InputFile& source) {
    os::FileFacts kept;
    if (!source.IsOpen() || os::Current().factsOfHandle(source.Handle(), kept) != 0) {
        return false;
    }
    return os::SameFile(entry, kept) ||
           (entry.regular && kept.regular && entry.size == kept.size && entry.modifiedSeconds == kept.modifiedSeconds &&
            entry.modifiedNanoseconds == kept.modifiedNanoseconds);
}

// The stages a step turned from kept to not kept.
template <typename Step>
std::vector<StageNotKept> LostBy(HeaderStages& stages, Step step) {
    std::vector<StageNotKept> lost;
    for (HeaderStage* stage : {&stages.cueStage, &stages.daoStage}) {
        const bool kept = stage->NotKept().empty();
        step(*stage);
        if (kept && !stage->NotKept().empty()) {
            lost.push_back({stage->Name(), stage->NotKept()});
        }
    }
    return lost;
}

}  // namespace

HeaderStage::HeaderStage(const char* name, const platform::InputFile& source, const DestinationPlace& destination)
    : name_(name) {
    Judge(source, destination);
}

// The first reason that applies decides.
void HeaderStage::Judge(const platform::InputFile& source, const DestinationPlace& destination) {
    os::FileFacts entry;
    os::FileFacts folder;
    const int lookError = file_.Look(name_, entry, folder);
    if (IsDestination(entry, folder, file_.EntryName(), destination)) {
        notKept_ = kIsTheDestination;
    } else if (lookError != 0) {
        notKept_ = std::strerror(lookError);
    } else if (!entry.exists) {
        return;
    } else if (!entry.regular || IsSource(entry, source)) {
        notKept_ = kNotAStagingFile;
    } else if (entry.size == 0) {
        return;
    } else if (!os::OwnedByUser(entry)) {
        notKept_ = kNotAStagingFile;
    } else {
        char start[kTagSize] = {};
        std::size_t got = 0;
        if (const int error = file_.ReadStart(start, kTagSize, got); error != 0) {
            notKept_ = std::strerror(error);
        } else if (!BeginsWithStagedTag(start, got)) {
            notKept_ = kNotAStagingFile;
        }
    }
}

void HeaderStage::Make() {
    if (!notKept_.empty()) {
        return;
    }
    if (const int error = file_.Make(); error != 0) {
        notKept_ = std::strerror(error);
    }
}

void HeaderStage::Append(std::span<const std::uint8_t> bytes) {
    chunks_.insert(chunks_.end(), bytes.begin(), bytes.end());
}

void HeaderStage::Close() {
    if (!notKept_.empty() || !file_.IsOpen()) {
        return;
    }
    // An empty stage has nothing to write.
    int error = chunks_.empty() ? 0 : file_.Write(chunks_.data(), chunks_.size());
    const int closeError = file_.Close();
    if (error == 0) {
        error = closeError;
    }
    if (error != 0) {
        // A staging file cut short would be a false record of the header.
        file_.Remove();
        notKept_ = std::strerror(error);
    }
}

HeaderStages CreateHeaderStages(const platform::InputFile& source, const DestinationPlace& destination) {
    HeaderStages stages;
    stages.cueStage = HeaderStage(kCueStageName, source, destination);
    stages.daoStage = HeaderStage(kDaoStageName, source, destination);
    return stages;
}

std::vector<StageNotKept> StagesNotKept(const HeaderStages& stages) {
    std::vector<StageNotKept> notKept;
    for (const HeaderStage* stage : {&stages.cueStage, &stages.daoStage}) {
        if (!stage->NotKept().empty()) {
            notKept.push_back({stage->Name(), stage->NotKept()});
        }
    }
    return notKept;
}

std::vector<StageNotKept> MakeStages(HeaderStages& stages) {
    return LostBy(stages, [](HeaderStage& stage) { stage.Make(); });
}

std::vector<StageNotKept> CloseStages(HeaderStages& stages) {
    return LostBy(stages, [](HeaderStage& stage) { stage.Close(); });
}

// Works on a closed stage, since Close leaves chunks_ alone.
void AppendStage(platform::OutputFile& destination, const HeaderStage& stage) {
    AppendBytes(destination, stage.Chunks());
}

}  // namespace nrg
