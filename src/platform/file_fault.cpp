/*
 * Holds one process-wide fault callback and asks it whether a file operation is to fail, and after
 * how many bytes; a copy is put to it as a read and a write, merged into one result.
 */
#include <algorithm>
#include <utility>

#include "platform/file.h"

namespace platform {

namespace {

FaultInjector& Injector() {
    static FaultInjector injector;
    return injector;
}

}  // namespace

void SetFaultInjector(FaultInjector injector) {
    Injector() = std::move(injector);
}

std::optional<FileFault> CheckFault(FileOperation operation, const std::string& name, std::uint64_t position,
                                    std::uint64_t count) {
    const FaultInjector& injector = Injector();
    // With no callback set, or an empty one, nothing fails.
    if (!injector) {
        return std::nullopt;
    }
    return injector(operation, name, position, count);
}

std::optional<CopyFault> CheckCopyFault(const InputFile& source, std::int64_t offset, const OutputFile& destination,
                                        std::uint64_t count) {
    std::optional<CopyFault> struck;
    if (const auto fault = CheckFault(FileOperation::Read, source.Name(), static_cast<std::uint64_t>(offset), count)) {
        // The count caps the fault's position, and error 0 stands for a source that ends early,
        // not a failed read.
        struck = CopyFault{std::min(count, fault->bytesBefore),
                           fault->error != 0 ? CopyOutcome::Status::ReadFailed : CopyOutcome::Status::SourceEnded,
                           fault->error};
    }
    if (const auto fault = CheckFault(FileOperation::Write, destination.Name(), destination.BytesWritten(), count)) {
        // Whichever side gives out first ends the copy.
        const std::uint64_t before = std::min(count, fault->bytesBefore);
        // A tie stays with the read: read at 100 and write at 100 gives the read's status, write
        // at 60 gives WriteFailed after 60 bytes.
        if (!struck || before < struck->bytesBefore) {
            struck = CopyFault{before, CopyOutcome::Status::WriteFailed, fault->error};
        }
    }
    return struck;
}

}  // namespace platform
