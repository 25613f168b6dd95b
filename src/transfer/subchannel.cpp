#include "transfer/subchannel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "transfer/progress.h"

namespace transfer {

namespace {

constexpr std::size_t kStoredSize = disc::kSectorWithQ;

// Appends `count` stored sectors from `stored` as the destination holds them, and
// flushes them out.
int WriteExpanded(platform::OutputFile& destination, const std::uint8_t* stored, std::uint64_t count) {
    for (std::uint64_t sector = 0; sector < count; ++sector) {
        const std::uint8_t* bytes = stored + sector * kStoredSize;
        QSubchannel q;
        std::memcpy(q.data(), bytes + disc::kWholeSectorSize, q.size());
        const Subchannel raw = ExpandQ(q);
        if (const int error = destination.Write(bytes, disc::kWholeSectorSize); error != 0) {
            return error;
        }
        if (const int error = destination.Write(raw.data(), raw.size()); error != 0) {
            return error;
        }
    }
    return destination.Flush();
}

}  // namespace

platform::CopyOutcome CopyExpandingQ(platform::InputFile& source, platform::OutputFile& destination,
                                     std::int64_t offset, std::uint64_t sectors) {
    using Status = platform::CopyOutcome::Status;
    // A progress interval at a time: a copy of the track proper begins at a multiple of
    // it, so a failed write, known only to the interval, still tells the one text that
    // was due, that of the interval's first sector. The expanded interval fits the
    // destination's own buffer and goes out in one write.
    std::vector<std::uint8_t> stored(ProgressInterval * kStoredSize);
    static_assert(ProgressInterval * disc::kSectorWithSubchannel <= platform::kCopyBufferSize);
    platform::CopyOutcome outcome;
    for (std::uint64_t done = 0; done < sectors;) {
        const std::uint64_t piece = std::min<std::uint64_t>(ProgressInterval, sectors - done);
        const std::size_t wanted = static_cast<std::size_t>(piece * kStoredSize);
        std::size_t got = 0;
        const int readError =
            source.ReadAt(offset + static_cast<std::int64_t>(done * kStoredSize), stored.data(), wanted, got);
        // The whole sectors that did arrive are written before a short read is reported.
        if (const int writeError = WriteExpanded(destination, stored.data(), got / kStoredSize); writeError != 0) {
            outcome.status = Status::WriteFailed;
            outcome.error = writeError;
            return outcome;
        }
        if (readError != 0 || got < wanted) {
            outcome.status = readError != 0 ? Status::ReadFailed : Status::SourceEnded;
            outcome.error = readError;
            outcome.copied += got;
            return outcome;
        }
        done += piece;
        outcome.copied = done * kStoredSize;
    }
    return outcome;
}

}  // namespace transfer
