#include "nrg/staging.h"

#include "core/fatal_error.h"
#include "nrg/chunk_output.h"
#include "platform/process/console.h"

namespace nrg {

using core::FatalError;
using core::FatalErrorWithReason;
using core::FatalKind;

namespace {

platform::OutputFile CreateStage(const char* name, const platform::InputFile& source) {
    platform::OutputFile stage;
    if (const int error = stage.CreateClaimed(name, &source); error != 0) {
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

// Opens a closed stage again for reading: by its name, so that what is read back is what
// reached the disk, and only if the name still leads to the file the run claims.
platform::InputFile ReopenStage(const platform::OutputFile& written) {
    platform::InputFile stage;
    if (const int error = stage.Open(written.Name()); error != 0) {
        FatalError(FatalKind::DestinationFailed, written.Name(), error);
    }
    if (!written.Claims(stage)) {
        FatalErrorWithReason(FatalKind::DestinationFailed, written.Name(), "Replaced during the conversion");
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

void CheckStagesFree(const std::string& destinationName) {
    for (const char* name : {kCueStageName, kDaoStageName}) {
        if (platform::NamesFile(destinationName, name)) {
            FatalErrorWithReason(FatalKind::DestinationFailed, destinationName,
                                 "Is a staging file of the conversion itself");
        }
    }
    for (const char* name : {kCueStageName, kDaoStageName}) {
        if (platform::ClaimedElsewhere(name)) {
            FatalError(FatalKind::DestinationFailed, name, platform::kErrorInUse);
        }
    }
}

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
    platform::InputFile cue = ReopenStage(stages.cueStage);
    platform::InputFile dao = ReopenStage(stages.daoStage);
    AppendStage(destination, cue, cueSize);
    AppendStage(destination, dao, daoSize);

    std::uint8_t tail[16] = {};
    PutTag(tail, 0, "END!");
    PutTag(tail, 8, "NERO");
    PutBigEndian32(tail, 12, firstChunkOffset);
    AppendBytes(destination, tail);
}

}  // namespace nrg
