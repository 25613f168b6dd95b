#include "nrg/staging.h"

#include "core/fatal_error.h"
#include "nrg/chunk_output.h"
#include "platform/console.h"

namespace nrg {

using core::FatalError;
using core::FatalErrorWithReason;
using core::FatalKind;

namespace {

platform::OutputFile CreateStage(const char* name, const platform::InputFile& source) {
    platform::OutputFile stage;
    if (const int error = stage.Create(name, &source); error != 0) {
        core::FatalCreateFailed(name, error);
    }
    return stage;
}

// Closes a stage and measures it: it was created empty and only appended to.
std::uint64_t CloseStage(platform::OutputFile& stage) {
    const std::uint64_t size = stage.BytesWritten();
    if (const int error = stage.Close(); error != 0) {
        FatalError(FatalKind::DestinationFailed, stage.Name(), error);
    }
    return size;
}

platform::InputFile ReopenStage(const std::string& name) {
    platform::InputFile stage;
    if (const int error = stage.Open(name); error != 0) {
        FatalError(FatalKind::DestinationFailed, name, error);
    }
    return stage;
}

void AppendStage(platform::OutputFile& destination, platform::InputFile& stage, std::uint64_t size) {
    const platform::CopyOutcome outcome = destination.CopyFrom(stage, 0, size);
    switch (outcome.status) {
        case platform::CopyOutcome::Status::Done: return;
        case platform::CopyOutcome::Status::ReadFailed:
            FatalError(FatalKind::DestinationFailed, stage.Name(), outcome.error);
        case platform::CopyOutcome::Status::SourceEnded:
            FatalErrorWithReason(FatalKind::DestinationFailed, stage.Name(), core::kUnexpectedEnd);
        case platform::CopyOutcome::Status::WriteFailed:
            FatalError(FatalKind::DestinationFailed, destination.Name(), outcome.error);
    }
}

}  // namespace

HeaderStages CreateHeaderStages(const platform::InputFile& source) {
    HeaderStages stages;
    stages.cueStage = CreateStage(kCueStageName, source);
    stages.daoStage = CreateStage(kDaoStageName, source);
    return stages;
}

void InjectHeader(platform::OutputFile& destination, HeaderStages& stages) {
    platform::PrintText("\nInjecting NRG header...\n");
    const std::uint32_t firstChunkOffset = FitNrgField(destination.BytesWritten());

    const std::uint64_t cueSize = CloseStage(stages.cueStage);
    const std::uint64_t daoSize = CloseStage(stages.daoStage);
    platform::InputFile cue = ReopenStage(stages.cueStage.Name());
    platform::InputFile dao = ReopenStage(stages.daoStage.Name());
    AppendStage(destination, cue, cueSize);
    AppendStage(destination, dao, daoSize);

    std::uint8_t tail[16] = {};
    PutTag(tail, 0, "END!");
    PutTag(tail, 8, "NERO");
    PutBigEndian32(tail, 12, firstChunkOffset);
    AppendBytes(destination, tail);
}

}  // namespace nrg
