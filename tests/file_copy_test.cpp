// The copy of byte ranges from an input file to an output file, by both of its ways: in
// the kernel (what a conversion uses where it can) and through the one buffer (what it
// falls back to when the kernel refuses). Each copy is checked byte for byte against the
// source range it came from.
#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file.h"
#include "support/bytes.h"
#include "support/cdi_builder.h"
#include "support/file_faults.h"
#include "support/scratch.h"

namespace {

using fixture::Bytes;
using fixture::CopyWay;
using fixture::Slice;
using platform::CopyOutcome;
using platform::kCopyBufferSize;

// A source of a few buffers' worth of bytes that differ from place to place, so a byte
// taken from the wrong offset shows.
Bytes SourceBytes() {
    Bytes bytes(3 * kCopyBufferSize + 5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = fixture::PatternByte(7, static_cast<std::uint32_t>(i / 2352), static_cast<std::uint32_t>(i % 2352));
    }
    return bytes;
}

class FileCopy : public testing::TestWithParam<CopyWay> {
protected:
    void SetUp() override {
        source_ = SourceBytes();
        fixture::WriteFile(dir_.File("source.bin"), source_);
        ASSERT_EQ(input_.Open(dir_.File("source.bin")), 0);
    }

    int Create(platform::OutputFile& output, const std::string& path) { return output.Create(path); }

    const fixture::FaultyFiles way_{GetParam()};
    fixture::ScratchDir dir_;
    Bytes source_;
    platform::InputFile input_;
};

struct Piece {
    std::uint64_t offset;
    std::uint64_t count;
};

// Ranges of every awkward kind, one after the other into one file: empty, shorter than a
// page, exactly one buffer from an odd offset, sector runs that are no multiple of the
// buffer, and one that ends with the source.
const std::vector<Piece> kPieces = {
    {0, 0},
    {0, 100},
    {1000, kCopyBufferSize},
    {4096, 2 * kCopyBufferSize + 3 * 2352},
    {2352 * 150, 2336 * 998},
    {12345, 65536},
    {777, 3 * kCopyBufferSize + 5000 - 777},
};

TEST_P(FileCopy, CopiesEachRangeBehindWhatWasWritten) {
    platform::OutputFile output;
    ASSERT_EQ(Create(output, dir_.File("out.bin")), 0);
    Bytes expected;
    for (const Piece& piece : kPieces) {
        SCOPED_TRACE("offset " + std::to_string(piece.offset) + ", count " + std::to_string(piece.count));
        // A small write still in the buffer must land in front of the copied bytes.
        const Bytes mark = {'<', std::uint8_t(expected.size()), '>'};
        ASSERT_EQ(output.Write(mark.data(), mark.size()), 0);
        expected.insert(expected.end(), mark.begin(), mark.end());

        const CopyOutcome outcome = output.CopyFrom(input_, static_cast<std::int64_t>(piece.offset), piece.count);
        EXPECT_EQ(outcome.status, CopyOutcome::Status::Done);
        EXPECT_EQ(outcome.copied, piece.count);
        const Bytes range = Slice(source_, piece.offset, piece.count);
        expected.insert(expected.end(), range.begin(), range.end());
        EXPECT_EQ(output.BytesWritten(), expected.size());
    }
    ASSERT_EQ(output.Close(), 0);
    EXPECT_EQ(fixture::ReadFile(dir_.File("out.bin")), expected);
}

TEST_P(FileCopy, SourceEndingEarlyLeavesWhatArrived) {
    platform::OutputFile output;
    ASSERT_EQ(Create(output, dir_.File("out.bin")), 0);
    const std::uint64_t offset = source_.size() - kCopyBufferSize - 1000;
    const CopyOutcome outcome = output.CopyFrom(input_, static_cast<std::int64_t>(offset), 2 * kCopyBufferSize);
    EXPECT_EQ(outcome.status, CopyOutcome::Status::SourceEnded);
    EXPECT_EQ(outcome.copied, kCopyBufferSize + 1000);
    EXPECT_EQ(output.BytesWritten(), kCopyBufferSize + 1000);
    ASSERT_EQ(output.Close(), 0);
    EXPECT_EQ(fixture::ReadFile(dir_.File("out.bin")), Slice(source_, offset, kCopyBufferSize + 1000));
}

// A pipe is no regular file; the copy must deliver the same bytes into it, in order.
TEST_P(FileCopy, CopiesIntoAPipe) {
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end is open before the write end, so opening the latter does not wait,
    // and the reader sees the end of the data only when the output file is closed.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    platform::OutputFile output;
    ASSERT_EQ(Create(output, fifo), 0);
    ASSERT_EQ(::fcntl(readEnd, F_SETFL, 0), 0);
    Bytes received;
    std::thread reader([&] {
        std::uint8_t chunk[65536];
        for (;;) {
            const ssize_t got = ::read(readEnd, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            received.insert(received.end(), chunk, chunk + got);
        }
    });
    const CopyOutcome first = output.CopyFrom(input_, 2352, 2 * kCopyBufferSize + 100);
    const Bytes tail = {'E', 'N', 'D'};
    EXPECT_EQ(output.Write(tail.data(), tail.size()), 0);
    const CopyOutcome second = output.CopyFrom(input_, 5, 4099);
    EXPECT_EQ(output.Close(), 0);
    reader.join();
    ::close(readEnd);

    EXPECT_EQ(first.status, CopyOutcome::Status::Done);
    EXPECT_EQ(second.status, CopyOutcome::Status::Done);
    Bytes expected = Slice(source_, 2352, 2 * kCopyBufferSize + 100);
    expected.insert(expected.end(), tail.begin(), tail.end());
    const Bytes last = Slice(source_, 5, 4099);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(received, expected);
}

// The kernel declines to splice into /dev/full; the buffered copy that takes over must
// report the device's own failure as a failed write.
TEST_P(FileCopy, ReportsAFailedWriteOnADeviceThatRefusesTheKernelCopy) {
    platform::OutputFile output;
    if (Create(output, "/dev/full") != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const CopyOutcome outcome = output.CopyFrom(input_, 0, 3 * 2352);
    EXPECT_EQ(outcome.status, CopyOutcome::Status::WriteFailed);
    EXPECT_EQ(outcome.error, ENOSPC);
    EXPECT_EQ(outcome.copied, 0u);
    EXPECT_EQ(output.BytesWritten(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, FileCopy, testing::Values(CopyWay::Kernel, CopyWay::Buffered),
                         [](const testing::TestParamInfo<CopyWay>& info) { return fixture::WayName(info.param); });

}  // namespace
