// The benchmark's comparison: the conversion as quillon runs it, with the copy of a plain
// converter in the place of the kernel copy, every sector read and written as one
// 2352-byte item through default-buffered stdio streams. The streams are made for each
// copy, as the copy is handed only descriptors.
#include <stdio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/entry.h"
#include "platform/files/primitives.h"

namespace {

using platform::CopyOutcome;

platform::os::KernelCopy CopyBySector(int source, std::int64_t offset, int destination, std::uint64_t,
                                      std::uint64_t count, platform::BlockSharing&, const platform::os::SharingCalls&) {
    platform::os::KernelCopy result;
    CopyOutcome& outcome = result.outcome;
    std::FILE* in = ::fdopen(::dup(source), "rb");
    std::FILE* out = ::fdopen(::dup(destination), "wb");
    if (in == nullptr || out == nullptr || ::fseeko(in, static_cast<off_t>(offset), SEEK_SET) != 0) {
        outcome.status = CopyOutcome::Status::ReadFailed;
        outcome.error = errno;
    }
    std::uint8_t sector[2352];
    while (outcome.status == CopyOutcome::Status::Done && outcome.copied < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - outcome.copied, 2352));
        const std::size_t got = std::fread(sector, 1, want, in);
        if (std::fwrite(sector, 1, got, out) != got) {
            outcome.status = CopyOutcome::Status::WriteFailed;
            outcome.error = errno;
        } else if (got < want) {
            outcome.status = std::ferror(in) ? CopyOutcome::Status::ReadFailed : CopyOutcome::Status::SourceEnded;
            outcome.error = errno;
        }
        outcome.copied += got;
    }
    if (out != nullptr && std::fclose(out) != 0 && outcome.status == CopyOutcome::Status::Done) {
        outcome.status = CopyOutcome::Status::WriteFailed;
        outcome.error = errno;
    }
    if (in != nullptr) {
        std::fclose(in);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // As the tool's own main does: past a file size limit a write fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    platform::os::Primitives bySector = platform::os::System();
    bySector.copyInKernel = CopyBySector;
    const platform::os::ScopedPrimitives primitives(bySector);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return frontend::Main(arguments);
}
