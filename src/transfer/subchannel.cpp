#include "transfer/subchannel.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace transfer {

namespace {

constexpr std::size_t kStoredSize = disc::kSectorWithQ;
constexpr std::size_t kWrittenSize = disc::kSectorWithSubchannel;

// Sectors read, expanded and written at a time, in one buffer of about 1.2 MB. Large
// writes cost the system less per byte than the output file's buffer of small ones, and
// a batch expanded is larger than that buffer, so it goes out in one write of its own,
// straight from where it was expanded.
constexpr std::uint64_t kSectorsPerBatch = 480;
static_assert(kSectorsPerBatch * kWrittenSize > platform::kCopyBufferSize);

// Turns the `count` stored sectors from `stored` on into what the destination holds,
// from `batch` on. The stored sectors were read into the back of the same buffer, 80
// bytes for each sector of a whole batch behind its front: the written form of sector i
// ends at (i + 1) x 2448, before sector i + 1 is stored, so nothing is overwritten before
// it is read.
void ExpandSectors(std::uint8_t* batch, const std::uint8_t* stored, std::size_t count) {
    static_assert(kWrittenSize > kStoredSize);
    for (std::size_t sector = 0; sector < count; ++sector, stored += kStoredSize, batch += kWrittenSize) {
        std::uint8_t q[disc::kQSubchannelSize];
        std::memcpy(q, stored + disc::kWholeSectorSize, sizeof q);
        std::memmove(batch, stored, disc::kWholeSectorSize);
        ExpandQ(q, batch + disc::kWholeSectorSize);
    }
}

// Appends `count` expanded sectors and pushes them out; returns the error number, and in
// `out` how many of the sectors the destination holds whole.
int WriteExpanded(platform::OutputFile& destination, const std::uint8_t* written, std::size_t count,
                  std::uint64_t& out) {
    const std::uint64_t before = destination.BytesWritten();
    int error = destination.Write(written, count * kWrittenSize);
    if (error == 0) {
        error = destination.Flush();
    }
    out = (destination.BytesWritten() - before) / kWrittenSize;
    return error;
}

}  // namespace

platform::CopyOutcome CopyExpandingQ(platform::InputFile& source, platform::OutputFile& destination,
                                     std::int64_t offset, std::uint64_t sectors) {
    using Status = platform::CopyOutcome::Status;
    platform::CopyOutcome outcome;
    // Bytes waiting in the destination's buffer would go out behind the batches.
    if (const int error = destination.Flush(); error != 0) {
        outcome.status = Status::WriteFailed;
        outcome.error = error;
        return outcome;
    }
    // Made once for the process: made for each copy, it would be handed back to the
    // system after it and its pages faulted in again by the next.
    static const auto batch = std::make_unique_for_overwrite<std::uint8_t[]>(kSectorsPerBatch * kWrittenSize);
    std::uint8_t* const stored = batch.get() + kSectorsPerBatch * (kWrittenSize - kStoredSize);
    for (std::uint64_t done = 0; done < sectors;) {
        const std::uint64_t piece = std::min(kSectorsPerBatch, sectors - done);
        const std::size_t wanted = static_cast<std::size_t>(piece * kStoredSize);
        std::size_t got = 0;
        const int readError =
            source.ReadAt(offset + static_cast<std::int64_t>(done * kStoredSize), stored, wanted, got);
        // The whole sectors that did arrive are written before a short read is reported.
        const std::size_t arrived = got / kStoredSize;
        ExpandSectors(batch.get(), stored, arrived);
        std::uint64_t out = 0;
        const int writeError = arrived > 0 ? WriteExpanded(destination, batch.get(), arrived, out) : 0;
        done += out;
        outcome.copied = done * kStoredSize;
        if (writeError != 0) {
            outcome.status = Status::WriteFailed;
            outcome.error = writeError;
            return outcome;
        }
        if (readError != 0 || got < wanted) {
            outcome.status = readError != 0 ? Status::ReadFailed : Status::SourceEnded;
            outcome.error = readError;
            return outcome;
        }
    }
    return outcome;
}

}  // namespace transfer
