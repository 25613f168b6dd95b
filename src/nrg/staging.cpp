#include "nrg/staging.h"

#include "core/fatal_error.h"
#include "nrg/chunk_output.h"

namespace nrg {

using core::FatalError;
using core::FatalErrorWithReason;
using core::FatalKind;

HeaderStage::HeaderStage(const char* name, const platform::InputFile& source) {
    const platform::StartResult started = file_.CreateAnew(name, &source);
    if (started.isSource) {
        core::FatalWouldWriteOverSource(name);
    }
    if (started.error != 0) {
        core::FatalCreateFailed(name, started.error);
    }
}

void HeaderStage::Append(std::span<const std::uint8_t> bytes) {
    chunks_.insert(chunks_.end(), bytes.begin(), bytes.end());
    AppendBytes(file_, bytes);
}

void HeaderStage::Close() {
    if (const int error = file_.Close(); error != 0) {
        FatalError(FatalKind::DestinationFailed, file_.Name(), error);
    }
}

void CheckStagesFree(const std::string& destinationName) {
    for (const char* name : {kCueStageName, kDaoStageName}) {
        if (platform::NamesFile(destinationName, name)) {
            FatalErrorWithReason(FatalKind::DestinationFailed, destinationName,
                                 "Is a staging file of the conversion itself");
        }
    }
}

HeaderStages CreateHeaderStages(const platform::InputFile& source) {
    HeaderStages stages;
    stages.cueStage = HeaderStage(kCueStageName, source);
    stages.daoStage = HeaderStage(kDaoStageName, source);
    return stages;
}

void CloseStages(HeaderStages& stages) {
    stages.cueStage.Close();
    stages.daoStage.Close();
}

void AppendStage(platform::OutputFile& destination, const HeaderStage& stage) {
    AppendBytes(destination, stage.Chunks());
}

}  // namespace nrg
