// Failing disks and unreadable sources. Every file operation the conversion depends on
// is made to fail, through the file layer's fault injector or through a real device,
// and each failure must end the run with its console line, its message and exit status
// 1, never report "All done!", and leave no destination behind: the image it had begun
// is removed, whatever the fault.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/entry.h"
#include "platform/console.h"
#include "platform/file.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/nrg_reader.h"
#include "support/scratch.h"
#include "support/transcript.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using fixture::ConsoleLine;
using fixture::kCueStage;
using fixture::kDaoStage;
using platform::FileFault;
using platform::FileOperation;

constexpr const char* kSource = "disc.cdi";
constexpr const char* kDestination = "disc.nrg";

constexpr const char* kCouldNotSaveTrack = "Could not save track";
constexpr const char* kCouldNotSaveImage = "Could not save destination image";
constexpr const char* kErrorReading = "Error reading image";
constexpr const char* kUnexpectedEnd = "Unexpected end of file";

// Two sessions: an audio track and a Mode1 track, then a Mode2 track that loses its
// pregap and run-out on the way. Big enough that a track spans several copy calls.
fixture::ImageLayout TestLayout() {
    fixture::TrackLayout audio;
    audio.mode = 0;
    audio.sectorSizeCode = 2;
    audio.pregapLength = 150;
    audio.trackLength = 200;
    fixture::TrackLayout mode1;
    mode1.mode = 1;
    mode1.sectorSizeCode = 0;
    mode1.pregapLength = 0;
    mode1.trackLength = 60;
    fixture::TrackLayout mode2;
    mode2.mode = 2;
    mode2.sectorSizeCode = 1;
    mode2.pregapLength = 150;
    mode2.trackLength = 100;
    fixture::ImageLayout layout;
    layout.version = fixture::kVersion3;
    layout.sessions = {{{audio, mode1}}, {{mode2}}};
    return layout;
}

// Where the test image's pieces lie in the destination.
constexpr std::uint64_t kDataArea = 350 * 2352 + 60 * 2048 + 98 * 2336;
constexpr std::uint64_t kCueStageSize = 16 * 2 + 24;
constexpr std::uint64_t kDaoStageSize = 30 * 2 + 30 + 12 + 12 + 28;
constexpr std::uint64_t kEndChunk = kDataArea + kCueStageSize + kDaoStageSize;
constexpr std::uint64_t kFooter = kEndChunk + 8;

// Standard error while this lives: the front end writes a failure's message there.
class CapturedStderr {
public:
    CapturedStderr() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~CapturedStderr() {
        Restore();
        std::fclose(file_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string Take() {
        Restore();
        std::string text;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

private:
    void Restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_;
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The whole run in-process, as the program's main runs it, in the current directory.
Outcome Convert(const std::vector<std::string>& arguments) {
    platform::StringConsole console;
    const platform::ScopedConsoleSink sink(console);
    CapturedStderr err;
    Outcome outcome;
    outcome.status = frontend::Main(arguments);
    outcome.err = err.Take();
    outcome.out = console.Text();
    return outcome;
}

void ExpectFailure(const Outcome& outcome, const std::string& consoleLine, const std::string& message) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out.find("All done!"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err, message + "\n");
    // A format error has no console line.
    if (!consoleLine.empty()) {
        ASSERT_GE(outcome.out.size(), consoleLine.size()) << outcome.out;
        EXPECT_EQ(outcome.out.substr(outcome.out.size() - consoleLine.size()), consoleLine);
    }
}

class ScopedFaultInjector {
public:
    explicit ScopedFaultInjector(platform::FaultInjector injector) { platform::SetFaultInjector(std::move(injector)); }
    ~ScopedFaultInjector() { platform::SetFaultInjector({}); }
    ScopedFaultInjector(const ScopedFaultInjector&) = delete;
    ScopedFaultInjector& operator=(const ScopedFaultInjector&) = delete;
};

// ------------------------------------------------------------------ injected faults

// Places in the files of a run, resolved against the test image.
enum class Place {
    Start,              // byte 0 of the file
    SourceTrailer,      // the source's last 8 bytes
    SourceHeader,       // the session count
    SourceDescriptor2,  // inside the second track descriptor
    SourceTrack3,       // the middle of the second session's track data
    DestinationTrack1,  // the middle of the first track in the destination, off a sector boundary
    DestinationHeader,  // the first header chunk
    DestinationEnd,     // the end chunk
    DestinationFooter,  // the footer
};

struct FaultCase {
    const char* name;
    FileOperation operation;
    const char* file;
    Place place;
    std::uint64_t delta;  // bytes after the place
    int error;            // 0: a read finds the file ending there
    // Expected: the console line's name and reason ("" for a format error) and the message.
    const char* lineName;
    const char* reason;  // nullptr: the system's text for `error`
    const char* message;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::uint64_t Resolve(Place place, const fixture::BuiltImage& image) {
    switch (place) {
        case Place::Start: return 0;
        case Place::SourceTrailer: return image.bytes.size() - 8;
        case Place::SourceHeader: return image.headerOffset;
        case Place::SourceDescriptor2: return image.descriptorOffsets.at(1) + 50;  // its pregapLength
        case Place::SourceTrack3: return image.trackDataOffsets.at(2) + 200 * 2336;
        case Place::DestinationTrack1: return 175 * 2352 + 100;
        case Place::DestinationHeader: return kDataArea;
        case Place::DestinationEnd: return kEndChunk;
        case Place::DestinationFooter: return kFooter;
    }
    return 0;
}

class InjectedFault : public testing::TestWithParam<FaultCase> {};

// What a failed run may leave in its folder: the source and the staging files.
void ExpectNoDestination(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == kSource || name == kCueStage || name == kDaoStage) << name << " left behind";
    }
}

TEST_P(InjectedFault, EndsWithItsReportAndNoDestination) {
    const FaultCase& c = GetParam();
    const fixture::ScratchDir dir;
    const fixture::ScopedWorkingDir cwd(dir.Path());
    const fixture::BuiltImage image = fixture::BuildCdi(TestLayout());
    fixture::WriteFile(kSource, image.bytes);

    // The fault strikes the operation of its kind on its file whose bytes take in the
    // fault's byte; opening, creating and measuring have no bytes and are struck at once.
    const std::uint64_t at = Resolve(c.place, image) + c.delta;
    const ScopedFaultInjector injector([&c, at](FileOperation operation, const std::string& name,
                                                std::uint64_t position,
                                                std::uint64_t count) -> std::optional<FileFault> {
        if (operation != c.operation || name != c.file) {
            return std::nullopt;
        }
        const bool bytesless =
            operation == FileOperation::Open || operation == FileOperation::Create || operation == FileOperation::Size;
        if (!bytesless && (at < position || at - position >= count)) {
            return std::nullopt;
        }
        return FileFault{c.error, bytesless ? 0 : at - position};
    });

    const Outcome outcome = Convert({kSource});

    const std::string reason = c.reason != nullptr ? c.reason : std::strerror(c.error);
    ExpectFailure(outcome, c.lineName[0] != '\0' ? ConsoleLine(c.lineName, reason) : "", c.message);
    ExpectNoDestination(dir.Path());
}

// The test image converts cleanly without a fault: the places above are where its
// pieces really lie.
TEST(InjectedFaultImage, ConvertsCleanlyWithThePiecesWhereTheCasesExpectThem) {
    const fixture::ScratchDir dir;
    const fixture::ScopedWorkingDir cwd(dir.Path());
    fixture::WriteFile(kSource, fixture::BuildCdi(TestLayout()).bytes);

    const Outcome outcome = Convert({kSource});

    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    const fixture::NrgImage nrg = fixture::ReadNrg(fixture::ReadFile(kDestination));
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(nrg.firstChunkOffset, kDataArea);
    ASSERT_EQ(nrg.chunks.size(), 6u);
    EXPECT_EQ(nrg.chunks.back().tag, "END!");
    EXPECT_EQ(nrg.chunks.back().offset, kEndChunk);
    EXPECT_EQ(fixture::ReadFile(kDestination).size(), kFooter + 8);
}

constexpr int kNoSpace = ENOSPC;

INSTANTIATE_TEST_SUITE_P(
    FileLayer, InjectedFault,
    testing::Values(
        // The source, while its structure is read.
        FaultCase{"SourceSize", FileOperation::Size, kSource, Place::Start, 0, EIO, kSource, nullptr, kErrorReading},
        FaultCase{"TrailerReadError", FileOperation::Read, kSource, Place::SourceTrailer, 0, EIO, kSource, nullptr,
                  kErrorReading},
        FaultCase{"TrailerShortRead", FileOperation::Read, kSource, Place::SourceTrailer, 4, 0, kSource, kUnexpectedEnd,
                  kErrorReading},
        FaultCase{"SessionCountReadError", FileOperation::Read, kSource, Place::SourceHeader, 0, EIO, kSource, nullptr,
                  kErrorReading},
        FaultCase{"DescriptorReadError", FileOperation::Read, kSource, Place::SourceDescriptor2, 0, EIO, kSource,
                  nullptr, kErrorReading},
        FaultCase{"DescriptorShortRead", FileOperation::Read, kSource, Place::SourceDescriptor2, 0, 0, "", "",
                  "Bad format: Image header is truncated"},
        // The source, while a track is copied.
        FaultCase{"TrackReadError", FileOperation::Read, kSource, Place::SourceTrack3, 0, EIO, kSource, nullptr,
                  kErrorReading},
        FaultCase{"TrackShortRead", FileOperation::Read, kSource, Place::SourceTrack3, 0, 0, kSource, kUnexpectedEnd,
                  kErrorReading},
        // The destination.
        FaultCase{"DestinationCreate", FileOperation::Create, kDestination, Place::Start, 0, EACCES, kDestination,
                  nullptr, kCouldNotSaveImage},
        FaultCase{"DestinationFirstSector", FileOperation::Write, kDestination, Place::Start, 0, kNoSpace, kDestination,
                  nullptr, kCouldNotSaveTrack},
        FaultCase{"DestinationMidTrack", FileOperation::Write, kDestination, Place::DestinationTrack1, 0, kNoSpace,
                  kDestination, nullptr, kCouldNotSaveTrack},
        FaultCase{"DestinationHeader", FileOperation::Write, kDestination, Place::DestinationHeader, 0, kNoSpace,
                  kDestination, nullptr, kCouldNotSaveImage},
        FaultCase{"DestinationInsideHeader", FileOperation::Write, kDestination, Place::DestinationHeader, 70, kNoSpace,
                  kDestination, nullptr, kCouldNotSaveImage},
        FaultCase{"DestinationEndChunk", FileOperation::Write, kDestination, Place::DestinationEnd, 0, kNoSpace,
                  kDestination, nullptr, kCouldNotSaveImage},
        FaultCase{"DestinationFooter", FileOperation::Write, kDestination, Place::DestinationFooter, 0, kNoSpace,
                  kDestination, nullptr, kCouldNotSaveImage},
        FaultCase{"DestinationCloseLosesFooter", FileOperation::Close, kDestination, Place::DestinationFooter, 0, EIO,
                  kDestination, nullptr, kCouldNotSaveImage},
        FaultCase{"DestinationCloseFails", FileOperation::Close, kDestination, Place::DestinationEnd, 0, kNoSpace,
                  kDestination, nullptr, kCouldNotSaveImage},
        // The staging files: created, written, closed, opened again and read back.
        FaultCase{"CueStageCreate", FileOperation::Create, kCueStage, Place::Start, 0, EACCES, kCueStage, nullptr,
                  kCouldNotSaveImage},
        FaultCase{"DaoStageCreate", FileOperation::Create, kDaoStage, Place::Start, 0, EROFS, kDaoStage, nullptr,
                  kCouldNotSaveImage},
        FaultCase{"DaoStageWrite", FileOperation::Write, kDaoStage, Place::Start, 100, kNoSpace, kDaoStage, nullptr,
                  kCouldNotSaveImage},
        FaultCase{"CueStageClose", FileOperation::Close, kCueStage, Place::Start, 0, kNoSpace, kCueStage, nullptr,
                  kCouldNotSaveImage},
        FaultCase{"CueStageReopen", FileOperation::Open, kCueStage, Place::Start, 0, EACCES, kCueStage, nullptr,
                  kCouldNotSaveImage},
        FaultCase{"DaoStageReadError", FileOperation::Read, kDaoStage, Place::Start, 0, EIO, kDaoStage, nullptr,
                  kCouldNotSaveImage},
        FaultCase{"DaoStageShortRead", FileOperation::Read, kDaoStage, Place::Start, 30, 0, kDaoStage, kUnexpectedEnd,
                  kCouldNotSaveImage}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------- real devices

// Sources and destinations that are not plain files, and a file size limit.
class RealDevice : public testing::Test {
protected:
    RealDevice() : cwd_(dir_.Path()) {}

    // A destination on a disk that is always full; false where the machine has none.
    static bool LinkFullDisk(const char* name) {
        return ::access("/dev/full", W_OK) == 0 && ::symlink("/dev/full", name) == 0;
    }

    void WriteSource(const fixture::ImageLayout& layout) {
        fixture::WriteFile(kSource, fixture::BuildCdi(layout).bytes);
    }

    fixture::ScratchDir dir_;
    fixture::ScopedWorkingDir cwd_;
};

TEST_F(RealDevice, SourceThatIsAFolderIsNotFound) {
    ASSERT_EQ(::mkdir("folder", 0777), 0);
    ExpectFailure(Convert({"folder"}), ConsoleLine("folder", std::strerror(EISDIR)),
                  "File not found\n\nYou may have typed a wrong name or path to source CDI image");
    EXPECT_FALSE(dir_.Exists("folder.nrg"));
}

TEST_F(RealDevice, SourceThatIsAFifoIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo("pipe.cdi", 0666), 0);
    ExpectFailure(Convert({"pipe.cdi"}), ConsoleLine("pipe.cdi", std::strerror(ESPIPE)), kErrorReading);
    EXPECT_FALSE(dir_.Exists("pipe.nrg"));
}

TEST_F(RealDevice, SourceThatIsDevZeroIsTooShort) {
    // An endless device has no end to seek to: it measures 0 bytes.
    ExpectFailure(Convert({"/dev/zero", "out"}), "", "Image file is too short");
    EXPECT_FALSE(dir_.Exists("out.nrg"));
}

TEST_F(RealDevice, FullDiskFailsTheFirstSector) {
    WriteSource(TestLayout());
    if (!LinkFullDisk("x.nrg")) {
        GTEST_SKIP() << "no /dev/full to write to";
    }
    ExpectFailure(Convert({kSource, "x"}), ConsoleLine("x.nrg", std::strerror(ENOSPC)), kCouldNotSaveTrack);
}

TEST_F(RealDevice, FullDiskFailsTheFinalCloseOfAnImageWithoutTracks) {
    // No track data and empty staging files: the end chunk and the footer are all that
    // is written, and they only leave the buffer when the destination is closed. The
    // header needs a place after byte 0, so 16 unused bytes come first.
    fixture::ImageLayout layout;
    layout.sessions = {{}, {}};
    layout.headerOffset = 16;
    std::vector<std::uint8_t> bytes = fixture::BuildCdi(layout).bytes;
    bytes.insert(bytes.begin(), 16, 0xA5);
    fixture::WriteFile(kSource, bytes);
    if (!LinkFullDisk("x.nrg")) {
        GTEST_SKIP() << "no /dev/full to write to";
    }
    const Outcome outcome = Convert({kSource, "x"});
    ExpectFailure(outcome, ConsoleLine("x.nrg", std::strerror(ENOSPC)), kCouldNotSaveImage);
    EXPECT_NE(outcome.out.find("Injecting NRG header"), std::string::npos) << outcome.out;
}

TEST_F(RealDevice, FullDiskFailsTheHeaderOfAnImageWhoseOnlyTrackIsSkipped) {
    fixture::ImageLayout layout;
    fixture::TrackLayout truncated;
    truncated.totalLength = 100;  // of 150 + 300
    layout.sessions = {{{truncated}}};
    WriteSource(layout);
    if (!LinkFullDisk("x.nrg")) {
        GTEST_SKIP() << "no /dev/full to write to";
    }
    ExpectFailure(Convert({kSource, "x"}), ConsoleLine("x.nrg", std::strerror(ENOSPC)), kCouldNotSaveImage);
}

TEST_F(RealDevice, StagingFileThatIsAFolderCannotBeCreated) {
    WriteSource(TestLayout());
    ASSERT_EQ(::mkdir(kDaoStage, 0777), 0);
    ExpectFailure(Convert({kSource}), ConsoleLine(kDaoStage, std::strerror(EISDIR)), kCouldNotSaveImage);
    EXPECT_FALSE(dir_.Exists(kDestination));
}

TEST_F(RealDevice, StagingFileThatIsAFifoWithoutReaderDoesNotStopTheRun) {
    WriteSource(TestLayout());
    ASSERT_EQ(::mkfifo(kCueStage, 0666), 0);
    ExpectFailure(Convert({kSource}), ConsoleLine(kCueStage, std::strerror(ENXIO)), kCouldNotSaveImage);
}

TEST_F(RealDevice, FileSizeLimitIsAFullDiskNotASignal) {
    // Beyond the limit a write fails with EFBIG, unless the process lets the signal that
    // comes with it kill it first. The limit is in 512-byte blocks: 128 KiB.
    WriteSource(TestLayout());
    const fixture::RunResult result = fixture::RunProgram(
        "/bin/sh", {"-c", "ulimit -f 256 && exec \"$0\" \"$@\"", fixture::QuillonPath(), kSource}, dir_.Path());
    ASSERT_EQ(result.signal, 0) << "killed by signal " << result.signal;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(kCouldNotSaveTrack) + "\n");
    const std::string line = ConsoleLine(kDestination, std::strerror(EFBIG));
    ASSERT_GE(result.out.size(), line.size());
    EXPECT_EQ(result.out.substr(result.out.size() - line.size()), line);
    // The 128 KiB that did get out were in the image's new file, which is gone.
    EXPECT_FALSE(dir_.Exists(kDestination));
    ExpectNoDestination(dir_.Path());
}

}  // namespace
