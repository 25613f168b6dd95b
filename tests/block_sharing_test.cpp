// Copies whose source and destination positions lie at the same place within a block:
// where the file system clones (XFS, Btrfs), their whole blocks are shared with the
// source rather than copied, and everything else is copied as before. Whichever way the
// bytes go, what arrives must be what a copy of one sector at a time writes, with the same
// transcript, also when the kernel refuses one of its calls. The cases run on the file
// system the tests run on and, where a loop-mounted XFS can be made (as root, with
// mkfs.xfs), on that too, where the blocks are really shared; where they are not, the
// sharing calls are stood in for, so that what follows a shared stretch is still seen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/track_step.h"
#include "core/fatal_error.h"
#include "platform/files/file.h"
#include "platform/files/primitives.h"
#include "platform/process/console.h"
#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/file_size_limit.h"
#include "support/loop_xfs.h"
#include "support/scratch.h"
#include "support/seccomp.h"
#include "support/transcript.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

using fixture::Bytes;
using fixture::LoopXfs;
using fixture::Slice;
using platform::CopyOutcome;

// The block size of every file system these tests meet (ext4, XFS, Btrfs, tmpfs).
constexpr std::uint64_t kBlock = 4096;

// ------------------------------------------------------------------ loop-mounted XFS

// A scratch folder inside `parent`, removed with what it holds.
class FolderIn {
public:
    explicit FolderIn(const std::string& parent, const std::string& name) : path_(parent + "/" + name) {
        std::filesystem::create_directory(path_);
    }
    ~FolderIn() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FolderIn(const FolderIn&) = delete;
    FolderIn& operator=(const FolderIn&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// ------------------------------------------------------------- stretches of one file

// A source of a few MiB whose bytes differ from place to place and whose length is no
// whole number of blocks.
Bytes StretchSource() {
    Bytes bytes(3 * (1u << 20) + 5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = fixture::PatternByte(3, static_cast<std::uint32_t>(i / 2352), static_cast<std::uint32_t>(i % 2352));
    }
    return bytes;
}

struct Stretch {
    const char* name;
    std::uint64_t lead;    // bytes written in front, so the copy starts at this position
    std::uint64_t offset;  // where in the source the copy starts
    std::uint64_t count;   // bytes asked for; a count past the source's end finds it
};

const std::uint64_t kSourceSize = StretchSource().size();

// Congruent stretches start at the same place within a block in source and destination:
// from a boundary, inside a block, within one block, exactly whole blocks, up to the end
// of the source, and past it. The others are shifted as a later session's data track is
// (by a dropped pregap of 150 sectors of 2336 bytes) or by a single byte.
const Stretch kStretches[] = {
    {"CongruentFromABoundary", 0, 8 * kBlock, 600 * kBlock + 1000},
    {"CongruentInsideABlock", 1000, 5 * kBlock + 1000, 300 * kBlock},
    {"CongruentWithinOneBlock", 100, kBlock + 100, 2000},
    {"CongruentWholeBlocks", kBlock, 2 * kBlock, 64 * kBlock},
    {"CongruentToTheSourceEnd", 1000, 10 * kBlock + 1000, kSourceSize - 10 * kBlock - 1000},
    {"CongruentPastTheSourceEnd", 0, 16 * kBlock, kSourceSize},
    {"ShiftedByADroppedPregap", 0, 150 * 2336, 200 * kBlock + 77},
    {"ShiftedByOneByte", 0, 1, 100 * kBlock},
};

// Copies the stretch into a new file behind `lead` written bytes, then carries on with
// the source's next bytes (as the next copy of a track does) and a small write, and
// compares the file with the bytes a plain copy gives.
void CheckStretch(const std::string& folder, const Stretch& stretch) {
    SCOPED_TRACE(stretch.name);
    const Bytes source = StretchSource();
    fixture::WriteFile(folder + "/source.bin", source);
    platform::InputFile input;
    ASSERT_EQ(input.Open(folder + "/source.bin"), 0);
    platform::OutputFile output;
    ASSERT_EQ(output.Create(folder + "/out.bin"), 0);

    Bytes expected(stretch.lead);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    if (!expected.empty()) {
        ASSERT_EQ(output.Write(expected.data(), expected.size()), 0);
    }

    const std::uint64_t there = std::min(stretch.count, source.size() - stretch.offset);
    const CopyOutcome outcome = output.CopyFrom(input, static_cast<std::int64_t>(stretch.offset), stretch.count);
    EXPECT_EQ(outcome.status, there == stretch.count ? CopyOutcome::Status::Done : CopyOutcome::Status::SourceEnded);
    EXPECT_EQ(outcome.copied, there);
    const Bytes copied = Slice(source, stretch.offset, there);
    expected.insert(expected.end(), copied.begin(), copied.end());

    const std::uint64_t next = stretch.offset + there;
    const std::uint64_t more = std::min<std::uint64_t>(2 * kBlock + 100, source.size() - next);
    if (more > 0) {
        const CopyOutcome carried = output.CopyFrom(input, static_cast<std::int64_t>(next), more);
        EXPECT_EQ(carried.status, CopyOutcome::Status::Done);
        const Bytes following = Slice(source, next, more);
        expected.insert(expected.end(), following.begin(), following.end());
    }
    const Bytes tail = {'E', 'N', 'D'};
    ASSERT_EQ(output.Write(tail.data(), tail.size()), 0);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(output.BytesWritten(), expected.size());
    ASSERT_EQ(output.Close(), 0);
    EXPECT_EQ(fixture::ReadFile(folder + "/out.bin"), expected);
}

class StretchCopy : public testing::TestWithParam<Stretch> {};

TEST_P(StretchCopy, LandsAsTheSourceBytes) {
    fixture::ScratchDir dir;
    CheckStretch(dir.Path(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Stretches, StretchCopy, testing::ValuesIn(kStretches), RowName<Stretch>);

TEST(OnXfs, EveryStretchLandsAsTheSourceBytes) {
    LoopXfs xfs;
    QUILLON_NEED_XFS(xfs);
    for (const Stretch& stretch : kStretches) {
        FolderIn folder(xfs.Path(), stretch.name);
        CheckStretch(folder.Path(), stretch);
    }
}

// ------------------------------------------------- sharing stood in for, without root

// What one of the two sharing calls was asked to share.
struct ShareCall {
    bool clone;              // FICLONERANGE; else copy_file_range
    std::uint64_t offset;    // in the source
    std::uint64_t position;  // in the destination
    std::uint64_t count;
    bool operator==(const ShareCall&) const = default;
};

[[maybe_unused]] void PrintTo(const ShareCall& call, std::ostream* out) {
    *out << (call.clone ? "clone" : "copy range") << " of " << call.count << " bytes from " << call.offset << " to "
         << call.position;
}

// Stand-ins for the two sharing calls, put in through the primitives' table: they work
// on any file system, writing the source's bytes at the positions they are given and
// leaving the positions of both files where they were, as the kernel's calls do. The
// calls and the destination they wrote to are kept for the test.
std::vector<ShareCall> shareCalls;
int sharedInto = -1;

int StandInShare(bool clone, int source, std::int64_t offset, int destination, std::uint64_t position,
                 std::uint64_t count) {
    shareCalls.push_back({clone, static_cast<std::uint64_t>(offset), position, count});
    sharedInto = destination;
    Bytes bytes(count);
    const auto size = static_cast<ssize_t>(count);
    if (::pread(source, bytes.data(), count, offset) != size ||
        ::pwrite(destination, bytes.data(), count, static_cast<off_t>(position)) != size) {
        return EIO;
    }
    return 0;
}

int StandInClone(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count) {
    return StandInShare(true, source, offset, destination, position, count);
}

int StandInCopyRange(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count,
                     std::uint64_t& done) {
    const int error = StandInShare(false, source, offset, destination, position, count);
    done = error == 0 ? count : 0;
    return error;
}

// The system's primitives with the two stand-ins in place of the sharing calls, and no
// call recorded yet.
platform::os::Primitives StandInTable() {
    shareCalls.clear();
    sharedInto = -1;
    platform::os::Primitives table = platform::os::System();
    table.cloneBlocks = StandInClone;
    table.copyRange = StandInCopyRange;
    return table;
}

// Puts the stand-ins in place while it lives.
class StandIns {
public:
    StandIns() : table_(StandInTable()), swap_(table_) {}

private:
    platform::os::Primitives table_;
    platform::os::ScopedPrimitives swap_;
};

// A congruent copy behind `lead` written bytes, then the next copy, of the source's
// following 2 blocks and 100 bytes. The first whole blocks of a destination are cloned,
// the next copy's go by copy_file_range; each copy splices the piece in front of its
// first block boundary and the piece after its last one to the destination's own
// position, which sharing does not move.
struct SharedStretch {
    const char* name;
    std::uint64_t lead;
    std::uint64_t offset;
    std::uint64_t count;
    // What the two copies share: source offset, destination position, bytes. Worked out
    // by hand; a piece in front runs up to the destination's next block boundary.
    std::uint64_t cloned[3];
    std::uint64_t ranged[3];
};

constexpr std::uint64_t kNextCopy = 2 * kBlock + 100;
// One block, so that the rows read in blocks.
constexpr std::uint64_t K = kBlock;

const SharedStretch kSharedStretches[] = {
    {"FromABoundary", 0, 8 * K, 600 * K + 1000, {8 * K, 0, 600 * K}, {609 * K, 601 * K, K}},
    {"InsideABlock", 1000, 5 * K + 1000, 300 * K, {6 * K, K, 299 * K}, {306 * K, 301 * K, K}},
    {"EndingOnABoundary", K, 2 * K, 64 * K, {2 * K, K, 64 * K}, {66 * K, 65 * K, 2 * K}},
};

class StoodInSharing : public testing::TestWithParam<SharedStretch> {};

TEST_P(StoodInSharing, TheBytesAfterASharedStretchFollowIt) {
    const SharedStretch& stretch = GetParam();
    fixture::ScratchDir dir;
    const Bytes source = StretchSource();
    fixture::WriteFile(dir.File("source.bin"), source);
    const StandIns standIns;

    platform::InputFile input;
    ASSERT_EQ(input.Open(dir.File("source.bin")), 0);
    platform::OutputFile output;
    ASSERT_EQ(output.Create(dir.File("out.bin")), 0);
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("out.bin").c_str(), &info), 0);
    if (static_cast<std::uint64_t>(info.st_blksize) != kBlock) {
        GTEST_SKIP() << "the scratch folder's blocks are " << info.st_blksize << " bytes, not " << kBlock;
    }
    Bytes expected(stretch.lead);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    if (!expected.empty()) {
        ASSERT_EQ(output.Write(expected.data(), expected.size()), 0);
    }

    const CopyOutcome first = output.CopyFrom(input, static_cast<std::int64_t>(stretch.offset), stretch.count);
    EXPECT_EQ(first.status, CopyOutcome::Status::Done);
    EXPECT_EQ(first.copied, stretch.count);
    const ShareCall cloned{true, stretch.cloned[0], stretch.cloned[1], stretch.cloned[2]};
    const ShareCall ranged{false, stretch.ranged[0], stretch.ranged[1], stretch.ranged[2]};
    ASSERT_EQ(shareCalls, std::vector<ShareCall>{cloned});
    // The destination's own position, where the next write goes, is behind the copy.
    EXPECT_EQ(::lseek(sharedInto, 0, SEEK_CUR), static_cast<off_t>(stretch.lead + stretch.count));

    const CopyOutcome next =
        output.CopyFrom(input, static_cast<std::int64_t>(stretch.offset + stretch.count), kNextCopy);
    EXPECT_EQ(next.status, CopyOutcome::Status::Done);
    EXPECT_EQ(next.copied, kNextCopy);
    EXPECT_EQ(shareCalls, (std::vector<ShareCall>{cloned, ranged}));
    EXPECT_EQ(::lseek(sharedInto, 0, SEEK_CUR), static_cast<off_t>(stretch.lead + stretch.count + kNextCopy));

    const Bytes tail = {'E', 'N', 'D'};
    ASSERT_EQ(output.Write(tail.data(), tail.size()), 0);
    ASSERT_EQ(output.Close(), 0);
    const Bytes copied = Slice(source, stretch.offset, stretch.count + kNextCopy);
    expected.insert(expected.end(), copied.begin(), copied.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(fixture::ReadFile(dir.File("out.bin")), expected);
}

INSTANTIATE_TEST_SUITE_P(Stretches, StoodInSharing, testing::ValuesIn(kSharedStretches), RowName<SharedStretch>);

// A full destination in the middle of a congruent stretch, after a first copy that
// found out whether the file system shares: the copy stops exactly at the limit, as a
// write does, and reports the failure as a failed write.
struct FullAt {
    const char* name;
    std::uint64_t limit;  // the file size limit, a position in the destination
};

// The first copy fills [0, 64 blocks + 1000); the second starts there.
constexpr std::uint64_t kSecondCopyAt = 64 * kBlock + 1000;

const FullAt kFullAt[] = {
    {"InThePieceBeforeTheFirstBoundary", kSecondCopyAt + 500},
    {"OnABlockBoundary", 100 * kBlock},
    {"InsideABlock", 100 * kBlock + 123},
    {"InTheLastBlock", kSecondCopyAt + 200 * kBlock + 10},
};

void CheckFullAt(const std::string& folder, const FullAt& full) {
    SCOPED_TRACE(full.name);
    const Bytes source = StretchSource();
    fixture::WriteFile(folder + "/source.bin", source);
    platform::InputFile input;
    ASSERT_EQ(input.Open(folder + "/source.bin"), 0);
    platform::OutputFile output;
    ASSERT_EQ(output.Create(folder + "/out.bin"), 0);
    ASSERT_EQ(output.CopyFrom(input, 0, kSecondCopyAt).status, CopyOutcome::Status::Done);
    CopyOutcome outcome;
    {
        fixture::ScopedFileSizeLimit limit(full.limit);
        outcome = output.CopyFrom(input, static_cast<std::int64_t>(kSecondCopyAt), 300 * kBlock);
    }
    EXPECT_EQ(outcome.status, CopyOutcome::Status::WriteFailed);
    EXPECT_EQ(outcome.error, EFBIG);
    EXPECT_EQ(outcome.copied, full.limit - kSecondCopyAt);
    EXPECT_EQ(output.BytesWritten(), full.limit);
    ASSERT_EQ(output.Close(), 0);
    EXPECT_EQ(fixture::ReadFile(folder + "/out.bin"), Slice(source, 0, full.limit));
}

class FullDestination : public testing::TestWithParam<FullAt> {};

TEST_P(FullDestination, StopsTheCopyAtTheLimit) {
    fixture::ScratchDir dir;
    CheckFullAt(dir.Path(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Limits, FullDestination, testing::ValuesIn(kFullAt), RowName<FullAt>);

TEST(OnXfs, AFullDestinationStopsTheCopyAtTheLimit) {
    LoopXfs xfs;
    QUILLON_NEED_XFS(xfs);
    for (const FullAt& full : kFullAt) {
        FolderIn folder(xfs.Path(), full.name);
        CheckFullAt(folder.Path(), full);
    }
}

// ------------------------------------------------------- the tracks of two sessions

// Session 1: two audio tracks, the second of several copies, each at its source position
// (congruent). Session 2: a Mode2 track, which drops its pregap and run-out, and an audio
// track behind it, both shifted (not congruent).
fixture::ImageLayout TwoSessions() {
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 150, 1000), fixture::Track(0, 2, 150, 2 * 2400 + 151)}},
                       {{fixture::Track(2, 1, 150, 1000), fixture::Track(0, 2, 150, 300)}}};
    return layout;
}

// What a sector-by-sector copy of every track writes and prints.
struct SessionsModel {
    Bytes written;
    std::string transcript;
};

SessionsModel Model(const fixture::ImageLayout& layout, const fixture::BuiltImage& built) {
    SessionsModel model;
    const auto imageSize = static_cast<std::int64_t>(built.bytes.size());
    std::size_t index = 0;
    for (std::size_t session = 0; session < layout.sessions.size(); ++session) {
        for (const fixture::TrackLayout& track : layout.sessions[session].tracks) {
            const std::uint32_t size = fixture::StoredSectorSize(track.sectorSizeCode);
            const std::uint64_t start = built.trackDataOffsets[index++];
            const std::uint64_t trackStart = start + std::uint64_t{track.pregapLength} * size;
            const bool drops = session > 0 && track.mode != 0;
            const std::uint64_t count = drops ? track.trackLength - 2 : track.trackLength;
            const std::uint64_t from = drops ? trackStart : start;
            const Bytes bytes = Slice(built.bytes, from, trackStart + count * size - from);
            model.written.insert(model.written.end(), bytes.begin(), bytes.end());
            model.transcript +=
                fixture::SectorBySectorTranscript(count, static_cast<std::int64_t>(trackStart), size, imageSize);
        }
    }
    return model;
}

// The transcript, and the progress texts in each stretch of it that was flushed: where a
// terminal saw the counter move.
class FlushedTranscript : public platform::ConsoleSink {
public:
    void Write(std::string_view text) override { text_.append(text); }
    void Flush() override {
        std::size_t texts = 0;
        for (std::size_t at = text_.find("[Current", flushed_); at != std::string::npos;
             at = text_.find("[Current", at + 1)) {
            ++texts;
        }
        textsPerFlush_.push_back(texts);
        flushed_ = text_.size();
    }
    const std::string& Text() const { return text_; }
    const std::vector<std::size_t>& TextsPerFlush() const { return textsPerFlush_; }

private:
    std::string text_;
    std::size_t flushed_ = 0;
    std::vector<std::size_t> textsPerFlush_;
};

// Transfers every track of the image at `sourcePath` into `destinationPath` as the pass
// does, one session after the other, printing to `console`. A failure propagates.
void TransferEveryTrack(const fixture::ImageLayout& layout, const fixture::BuiltImage& built,
                        const std::string& sourcePath, const std::string& destinationPath,
                        platform::ConsoleSink& console) {
    platform::InputFile source;
    platform::OutputFile destination;
    if (source.Open(sourcePath) != 0 || destination.Create(destinationPath) != 0) {
        throw std::runtime_error("cannot open the files");
    }
    {
        platform::ScopedConsoleSink capture(console);
        disc::ImageInfo image;
        image.imageSize = static_cast<std::int64_t>(built.bytes.size());
        disc::SessionInfo session;
        std::size_t index = 0;
        for (const fixture::SessionLayout& stored : layout.sessions) {
            ++session.sessionNumber;
            for (const fixture::TrackLayout& described : stored.tracks) {
                disc::TrackInfo track;
                track.mode = described.mode;
                track.readMode = described.sectorSizeCode;
                track.storedSectorSize = fixture::StoredSectorSize(described.sectorSizeCode);
                // Read mode 3's 16 bytes of Q are written as all 96 bytes of subchannel.
                track.writtenSectorSize = described.sectorSizeCode == 3 ? 2448 : track.storedSectorSize;
                track.pregapLength = described.pregapLength;
                track.trackLength = described.trackLength;
                track.totalLength = described.pregapLength + described.trackLength;
                const auto dataOffset = static_cast<std::int64_t>(built.trackDataOffsets[index++]);
                convert::TransferTrack(source, destination, track, session, image, dataOffset,
                                       destination.BytesWritten());
            }
        }
    }
    if (destination.Close() != 0) {
        throw std::runtime_error("cannot close the destination");
    }
}

// The same, returning the transcript.
std::string TransferEveryTrack(const fixture::ImageLayout& layout, const fixture::BuiltImage& built,
                               const std::string& sourcePath, const std::string& destinationPath) {
    platform::StringConsole console;
    TransferEveryTrack(layout, built, sourcePath, destinationPath, console);
    return console.Text();
}

// ------------------------------------------------- whole tracks, sharing stood in for

// Once a copy found that the destination shares blocks, a track whose source and
// destination positions lie at the same place within a block goes in one copy: its
// whole blocks are shared in one call however many copies of 2400 sectors the track
// holds, and only the partial blocks at its two ends are written. The calls are worked
// out by hand: each shares from the first block boundary of its stretch to the last.
// A track that cannot share still goes in copies of 2400 sectors, so that on a terminal
// the counter moves after each (the progress texts flushed together, erasures as 0).
struct SharedTracks {
    const char* name;
    fixture::ImageLayout (*layout)();
    std::vector<ShareCall> calls;
    std::vector<std::size_t> textsPerFlush;
};

// A pregap of 150 sectors holds whole blocks: its copy finds out that sharing works (the
// clone), and the track proper of three copies' length goes in one more call. The second
// session's data track, shifted by its dropped pregap, shares nothing and goes in two
// copies (4800 sectors once the run-out is dropped).
fixture::ImageLayout PregapFindsOut() {
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 150, 2 * 2400 + 151)}}, {{fixture::Track(2, 1, 150, 2 * 2400 + 2)}}};
    return layout;
}

// No pregap: the first copy of 2400 sectors finds out, and the rest goes in one call.
fixture::ImageLayout FirstCopyFindsOut() {
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 0, 2 * 2400 + 151)}}};
    return layout;
}

// Two tracks: every pregap and every track proper is one call.
fixture::ImageLayout TwoTracks() {
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 150, 1000), fixture::Track(0, 2, 150, 2 * 2400 + 151)}}};
    return layout;
}

const SharedTracks kSharedTracks[] = {
    {"PregapFindsOut", PregapFindsOut, {{true, 0, 0, 86 * K}, {false, 87 * K, 87 * K, 2842 * K}}, {33, 0, 16, 15, 0}},
    {"FirstCopyFindsOut",
     FirstCopyFindsOut,
     {{true, 0, 0, 1378 * K}, {false, 1379 * K, 1379 * K, 1463 * K}},
     {16, 17, 0}},
    {"TwoTracks",
     TwoTracks,
     {{true, 0, 0, 86 * K},
      {false, 87 * K, 87 * K, 573 * K},
      {false, 661 * K, 661 * K, 85 * K},
      {false, 747 * K, 747 * K, 2842 * K}},
     {6, 0, 33, 0}},
};

class StoodInTrackSharing : public testing::TestWithParam<SharedTracks> {};

TEST_P(StoodInTrackSharing, ATrackIsSharedInOneCallAndOnlyItsEndBlocksWritten) {
    const SharedTracks& row = GetParam();
    fixture::ScratchDir dir;
    const fixture::ImageLayout layout = row.layout();
    const fixture::BuiltImage built = fixture::BuildCdi(layout);
    fixture::WriteFile(dir.File("disc.cdi"), built.bytes);
    struct stat info {};
    ASSERT_EQ(::stat(dir.Path().c_str(), &info), 0);
    if (static_cast<std::uint64_t>(info.st_blksize) != kBlock) {
        GTEST_SKIP() << "the scratch folder's blocks are " << info.st_blksize << " bytes, not " << kBlock;
    }
    const StandIns standIns;

    FlushedTranscript console;
    TransferEveryTrack(layout, built, dir.File("disc.cdi"), dir.File("disc.nrg"), console);
    EXPECT_EQ(shareCalls, row.calls);
    EXPECT_EQ(console.TextsPerFlush(), row.textsPerFlush);
    const SessionsModel model = Model(layout, built);
    EXPECT_EQ(console.Text(), model.transcript);
    EXPECT_EQ(fixture::ReadFile(dir.File("disc.nrg")), model.written);
}

INSTANTIATE_TEST_SUITE_P(Tracks, StoodInTrackSharing, testing::ValuesIn(kSharedTracks), RowName<SharedTracks>);

// A track whose Q is expanded (read mode 3) passes through a buffer whatever the file
// system shares, so it keeps its copies of 2400 sectors and the counter moves after each,
// although it lies at the same place within a block in both files, behind a track that
// found out that sharing works.
TEST(StoodInTrackSharing, ATrackWhoseSubchannelIsExpandedGoesInCopiesOf2400Sectors) {
    fixture::ScratchDir dir;
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 150, 1000), fixture::Track(0, 3, 0, 2 * 2400 + 151)}}};
    const fixture::BuiltImage built = fixture::BuildCdi(layout);
    fixture::WriteFile(dir.File("disc.cdi"), built.bytes);
    const StandIns standIns;

    FlushedTranscript console;
    TransferEveryTrack(layout, built, dir.File("disc.cdi"), dir.File("disc.nrg"), console);
    EXPECT_EQ(shareCalls, (std::vector<ShareCall>{{true, 0, 0, 86 * K}, {false, 87 * K, 87 * K, 573 * K}}));
    EXPECT_EQ(console.TextsPerFlush(), (std::vector<std::size_t>{6, 0, 16, 16, 1, 0}));
    EXPECT_EQ(fixture::ReadFile(dir.File("disc.nrg")).size(), (150 + 1000) * 2352 + (2 * 2400 + 151) * 2448);
}

// ------------------------------------------------------------ refused kernel calls

// A kernel call that fails the way a kernel or file system without it fails. The
// refusals are made by a seccomp filter in a child process, so they reach the copy as
// real ones do.
struct Refusal {
    const char* name;
    bool clone;          // the FICLONERANGE ioctl
    bool copyFileRange;  // reached only where cloning works
    bool splice;
    int error;
};

const Refusal kRefusals[] = {
    {"NoneRefused", false, false, false, 0},
    {"CloneNotSupported", true, false, false, EOPNOTSUPP},
    {"CloneAcrossFileSystems", true, false, false, EXDEV},
    {"CloneFails", true, false, false, EIO},
    {"CopyFileRangeMissing", false, true, false, ENOSYS},
    {"CopyFileRangeAcrossFileSystems", false, true, false, EXDEV},
    {"CopyFileRangeInvalid", false, true, false, EINVAL},
    {"CopyFileRangeFails", false, true, false, EIO},
    {"SpliceRefused", false, false, true, EINVAL},
    {"SpliceMissing", false, false, true, ENOSYS},
    {"EverythingRefused", true, true, true, EOPNOTSUPP},
};

// Makes the calls of `refusal` fail with its error in this process from now on.
bool Refuse(const Refusal& refusal) {
    const std::uint32_t fail = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(refusal.error) & SECCOMP_RET_DATA);
    std::vector<sock_filter> program = fixture::FilterStart();
    const auto refuseCall = [&](std::uint32_t number) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
    };
    if (refusal.copyFileRange) {
        refuseCall(SYS_copy_file_range);
    }
    if (refusal.splice) {
        refuseCall(SYS_splice);
    }
    if (refusal.clone) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0, 3));
        // The ioctl's request is its second argument.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, fixture::ArgumentAt(1)));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(FICLONERANGE), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return fixture::InstallFilter(program);
}

constexpr int kChildDone = 0;
constexpr int kChildNoFilter = 3;
constexpr int kChildFailed = 4;

// Transfers the two sessions in `folder` in a child process under `refusal`, and checks
// the destination and the transcript against the sector-by-sector model.
void CheckSessionsUnder(const std::string& folder, const Refusal& refusal) {
    SCOPED_TRACE(refusal.name);
    if (fixture::kAuditArch == 0) {
        GTEST_SKIP() << "no seccomp filter written for this processor";
    }
    const fixture::ImageLayout layout = TwoSessions();
    const fixture::BuiltImage built = fixture::BuildCdi(layout);
    const std::string sourcePath = folder + "/disc.cdi";
    const std::string destinationPath = folder + "/disc.nrg";
    const std::string transcriptPath = folder + "/transcript.txt";
    fixture::WriteFile(sourcePath, built.bytes);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = kChildDone;
        std::string text;
        if (refusal.error != 0 && !Refuse(refusal)) {
            status = kChildNoFilter;
        } else {
            try {
                text = TransferEveryTrack(layout, built, sourcePath, destinationPath);
            } catch (const core::FatalFailure& failure) {
                text = failure.Text() + ": " + failure.SystemText();
                status = kChildFailed;
            } catch (const std::exception& failure) {
                text = failure.what();
                status = kChildFailed;
            }
        }
        std::ofstream(transcriptPath, std::ios::binary) << text;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kChildNoFilter) {
        GTEST_SKIP() << "seccomp filters are not allowed here";
    }
    const Bytes printed = fixture::ReadFile(transcriptPath);
    const std::string transcript(printed.begin(), printed.end());
    ASSERT_EQ(WEXITSTATUS(status), kChildDone) << transcript;

    const SessionsModel model = Model(layout, built);
    EXPECT_EQ(transcript, model.transcript);
    EXPECT_EQ(fixture::ReadFile(destinationPath), model.written);
}

class RefusedKernelCopy : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedKernelCopy, SessionsCopyAsSectorBySector) {
    fixture::ScratchDir dir;
    CheckSessionsUnder(dir.Path(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedKernelCopy, testing::ValuesIn(kRefusals), RowName<Refusal>);

TEST(OnXfs, SessionsCopyAsSectorBySectorWhateverTheKernelRefuses) {
    LoopXfs xfs;
    QUILLON_NEED_XFS(xfs);
    for (const Refusal& refusal : kRefusals) {
        FolderIn folder(xfs.Path(), refusal.name);
        CheckSessionsUnder(folder.Path(), refusal);
    }
}

// --------------------------------------------------------------- shared for real

// Bytes of [0, length) of the file that its extents mark as shared with another file.
std::uint64_t SharedBytes(const std::string& path, std::uint64_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return 0;
    }
    constexpr std::uint32_t kExtents = 256;
    std::vector<std::uint8_t> space(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(space.data());
    std::uint64_t shared = 0;
    std::uint64_t start = 0;
    bool last = false;
    while (!last && start < length) {
        std::fill(space.begin(), space.end(), 0);
        map->fm_start = start;
        map->fm_length = length - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = kExtents;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            ADD_FAILURE() << "FIEMAP failed on " << path << ": error " << errno;
            break;
        }
        if (map->fm_mapped_extents == 0) {
            break;
        }
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            const std::uint64_t end = std::min<std::uint64_t>(extent.fe_logical + extent.fe_length, length);
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0 && end > extent.fe_logical) {
                shared += end - extent.fe_logical;
            }
            start = extent.fe_logical + extent.fe_length;
            last = (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
    }
    ::close(fd);
    return shared;
}

// An audio CD's image converted by the program itself: the output's data area is the
// source's own but for the block where the pregap meets the track proper and the partial
// block at its end, although the track is longer than one copy of 2400 sectors.
TEST(OnXfs, SingleSessionOutputSharesTheSourceBlocks) {
    LoopXfs xfs;
    QUILLON_NEED_XFS(xfs);
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 150, 6000)}}};
    const fixture::BuiltImage built = fixture::BuildCdi(layout);
    FolderIn folder(xfs.Path(), "run");
    fixture::WriteFile(folder.File("audio.cdi"), built.bytes);

    const fixture::RunResult run = fixture::RunQuillon({"audio.cdi", "audio.nrg"}, folder.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::uint64_t dataArea = (150 + 6000) * 2352;
    const Bytes output = fixture::ReadFile(folder.File("audio.nrg"));
    ASSERT_GE(output.size(), dataArea);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + dataArea), Slice(built.bytes, 0, dataArea));
    const std::uint64_t shared = SharedBytes(folder.File("audio.nrg"), dataArea);
    EXPECT_GE(shared, dataArea - dataArea % kBlock - kBlock) << shared << " of " << dataArea << " bytes shared";
}

}  // namespace
