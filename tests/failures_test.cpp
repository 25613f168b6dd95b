// Every way a conversion can fail, through one harness. Each row sets up a scratch
// folder and runs the conversion there: the fatal errors of damaged images and unusable
// paths with the built program; the failures of a damaged or full disk, injected into
// the file primitives, and those of real devices in the process, as the program's main
// runs it. Every failure must end the run with its console line, its message on
// standard error and exit status 1, never report "All done!", and leave behind just the
// files its row names: never a destination, as the image a failed run began is removed.
// The staging files stay as far as the run wrote them; where a row says what that is,
// their bytes are compared.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal_error.h"
#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/file_faults.h"
#include "support/in_process.h"
#include "support/nrg_reader.h"
#include "support/scratch.h"
#include "support/transcript.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using namespace fixture;

constexpr const char* kSource = "disc.cdi";
constexpr const char* kDestination = "disc.nrg";

// ------------------------------------------------------------------------ the harness

using Setup = std::function<void(const ScratchDir&)>;

// Places in the files of the injected faults' run, resolved against the test image.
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

struct Injection {
    FileOperation operation;
    const char* file;
    Place place;
    std::uint64_t delta;  // bytes after the place
    int error;            // 0: a read finds the file ending there
};

enum class Level { Program, InProcess };

struct FailureCase {
    const char* name = "";
    Level level = Level::Program;
    Setup setup;
    std::vector<std::string> arguments = {kSource};
    std::optional<Injection> fault;  // in the process only
    CopyWay way = CopyWay::Kernel;
    std::string out;  // the whole standard output, or with `outEnds` its end
    bool outEnds = false;
    std::string err;
    std::vector<std::string> filesAfter;
    // What the staging files hold afterwards; not looked at where a row leaves them out.
    std::optional<Bytes> cueStage;
    std::optional<Bytes> daoStage;
    // Checked as an NRG image when it is a regular file (one a row leaves is a device).
    std::string destination = kDestination;
    unsigned fileSizeLimit = 0;  // the program under `ulimit -f`, in 512-byte blocks
    bool needsNonRoot = false;   // permissions do not stop root
    bool needsDevFull = false;   // a device on which every write fails
};

// Two sessions: an audio track and a Mode1 track, then a Mode2 track that loses its
// pregap and run-out on the way. Big enough that a track spans several copy calls.
ImageLayout FaultLayout() {
    TrackLayout audio = Track(0, 2, 150, 200);
    audio.startLba = 0;
    TrackLayout mode1 = Track(1, 0, 0, 60);
    mode1.startLba = 350;
    TrackLayout mode2 = Track(2, 1, 150, 100);
    mode2.startLba = 11660;
    return Image(kVersion3, {{{audio, mode1}}, {{mode2}}});
}

const BuiltImage& FaultImage() {
    static const BuiltImage image = BuildCdi(FaultLayout());
    return image;
}

// Where the fault image's pieces lie in the destination.
constexpr std::uint64_t kDataArea = 350 * 2352 + 60 * 2048 + 98 * 2336;
constexpr std::uint64_t kCueStageSize = 16 * 2 + 24;
constexpr std::uint64_t kDaoStageSize = 30 * 2 + 30 + 12 + 12 + 28;
constexpr std::uint64_t kEndChunk = kDataArea + kCueStageSize + kDaoStageSize;
constexpr std::uint64_t kFooter = kEndChunk + 8;

// What the fault image's staging files hold at the end of its run. The chunks are made
// once every track is in the data area: a run that stops before then leaves the staging
// files empty.
const Bytes kNothingStaged = {};
//   sector 150 = 00:02:00, 350 = 00:04:50, the lead-out 410 = 00:05:35;
//   352,800 = 150 × 2352, 823,200 = 350 × 2352, 946,080 = 823,200 + 60 × 2048;
//   228,928 = 98 × 2336, 11,660 = 0x2D8C
const Bytes kCueHead = Hex("\"CUES\" 00 00 00 30  01 00 00 00 00 00 00 00");
const Bytes kCueTrack1 = Concat({kCueHead, Hex("01 01 00 00 00 00 00 00  01 01 01 00 00 00 02 00")});
const Bytes kCueComplete =
    Concat({kCueTrack1, Hex("41 02 00 00 00 00 04 50  41 02 01 00 00 00 04 50  41 AA 01 00 00 00 05 35")});
const Bytes kDaoHead = Hex("\"DAOI\" 00 00 00 52 00 00 00 52 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 01 02");
const Bytes kDaoTrack1 = Concat(
    {kDaoHead, Hex("00 00 00 00 00 00 00 00 00 00  00 00 09 30  07 00 00 01  00 00 00 00  00 05 62 20  00 0C 8F A0")});
const Bytes kDaoSession1 = Concat(
    {kDaoTrack1, Hex("00 00 00 00 00 00 00 00 00 00  00 00 08 00  00 00 00 01  00 0C 8F A0  00 0C 8F A0  00 0E 6F A0"
                     " \"SINF\" 00 00 00 04 00 00 00 02")});
const Bytes kDaoComplete = Concat(
    {kDaoSession1, Hex("\"SINF\" 00 00 00 04 00 00 00 01"
                       " \"ETNF\" 00 00 00 14  00 0E 6F A0  00 03 7E 40  00 00 00 03  00 00 2D 8C  00 00 00 00")});

std::uint64_t Resolve(Place place) {
    const BuiltImage& image = FaultImage();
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

RunResult RunCase(const FailureCase& c, const ScratchDir& dir) {
    if (c.level == Level::Program) {
        if (c.fileSizeLimit == 0) {
            return RunQuillon(c.arguments, dir.Path());
        }
        std::vector<std::string> arguments = {
            "-c", "ulimit -f " + std::to_string(c.fileSizeLimit) + " && exec \"$0\" \"$@\"", QuillonPath()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        return RunProgram("/bin/sh", arguments, dir.Path());
    }
    const ScopedWorkingDir cwd(dir.Path());
    std::optional<FileFault> fault;
    if (c.fault) {
        fault = FileFault{c.fault->operation, c.fault->file, Resolve(c.fault->place) + c.fault->delta, c.fault->error};
    }
    const FaultyFiles files(c.way, fault);
    return RunInProcess(c.arguments);
}

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, EndsWithItsReportAndNoDestination) {
    const FailureCase& c = GetParam();
    if (c.needsNonRoot && ::geteuid() == 0) {
        GTEST_SKIP() << "running as root, where file permissions do not stop reading";
    }
    if (c.needsDevFull && ::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full to write to";
    }
    const ScratchDir dir;
    c.setup(dir);

    const RunResult run = RunCase(c, dir);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("All done!"), std::string::npos) << run.out;
    if (c.outEnds) {
        EXPECT_TRUE(EndsWith(run.out, c.out)) << run.out;
    } else {
        EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> expected = c.filesAfter;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);
    if (c.cueStage) {
        EXPECT_EQ(ReadFile(dir.File(kCueStage)), *c.cueStage) << "the cue stage";
    }
    if (c.daoStage) {
        EXPECT_EQ(ReadFile(dir.File(kDaoStage)), *c.daoStage) << "the disc-at-once stage";
    }
    const std::string destination = dir.File(c.destination);
    if (std::filesystem::is_regular_file(destination)) {
        EXPECT_FALSE(ReadNrg(ReadFile(destination)).valid) << "a failed run left a destination that looks complete";
    }
}

// ------------------------------------------------------------------------ setups

Setup Writes(const ImageLayout& layout) {
    return [layout](const ScratchDir& dir) { WriteFile(dir.File(kSource), BuildCdi(layout).bytes); };
}

Setup WritesBytes(Bytes bytes) {
    return [bytes](const ScratchDir& dir) { WriteFile(dir.File(kSource), bytes); };
}

Setup WritesWithHeaderWord(const ImageLayout& layout, std::function<std::uint32_t(std::uint64_t size)> word) {
    return [layout, word](const ScratchDir& dir) {
        Bytes bytes = BuildCdi(layout).bytes;
        const std::uint32_t value = word(bytes.size());
        for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        WriteFile(dir.File(kSource), bytes);
    };
}

Setup AndThen(Setup first, std::function<void(const ScratchDir&)> then) {
    return [first, then](const ScratchDir& dir) {
        first(dir);
        then(dir);
    };
}

Setup Nothing() {
    return [](const ScratchDir&) {};
}

void MakeFolder(const ScratchDir& dir, const std::string& name) {
    std::filesystem::create_directory(dir.File(name));
}

void MakeFifo(const ScratchDir& dir, const std::string& name) {
    ::mkfifo(dir.File(name).c_str(), 0600);
}

// `name` in the folder stands for a disk that is always full.
std::function<void(const ScratchDir&)> FullDiskAt(const std::string& name) {
    return [name](const ScratchDir& dir) { std::filesystem::create_symlink("/dev/full", dir.File(name)); };
}

// A run that got as far as the staging files leaves them; its destination goes.
const std::vector<std::string> kAllFiles = {kSource, kCueStage, kDaoStage};
const std::vector<std::string> kOnlySource = {kSource};

// ------------------------------------------------------------------- fatal errors

// One Mode1 track of 4 sectors of 2048 bytes, nothing before it.
TrackLayout SmallTrack() {
    return Track(1, 0, 0, 4);
}

FailureCase Row(const char* name, Setup setup, std::vector<std::string> arguments, std::string out, std::string err,
                std::vector<std::string> filesAfter) {
    FailureCase c;
    c.name = name;
    c.setup = std::move(setup);
    c.arguments = std::move(arguments);
    c.out = std::move(out);
    c.err = std::move(err);
    c.filesAfter = std::move(filesAfter);
    return c;
}

FailureCase NotAsRoot(FailureCase c) {
    c.needsNonRoot = true;
    return c;
}

FailureCase OnDevFull(FailureCase c) {
    c.needsDevFull = true;
    return c;
}

// The row's run leaves these bytes in the staging files (nothing: a file not looked at).
FailureCase Staged(FailureCase c, std::optional<Bytes> cueStage, std::optional<Bytes> daoStage) {
    c.cueStage = std::move(cueStage);
    c.daoStage = std::move(daoStage);
    return c;
}

ImageLayout BrokenFirstMark() {
    TrackLayout track = SmallTrack();
    track.breakFirstMark = true;
    return Image(kVersion3, {{{track}}});
}

ImageLayout BrokenSecondMarkInSecondSession() {
    TrackLayout track = SmallTrack();
    track.breakSecondMark = true;
    return Image(kVersion3, {{{SmallTrack()}}, {{track}}});
}

ImageLayout WithSessionCount(std::uint16_t count) {
    ImageLayout image = Image(kVersion3, {{{SmallTrack()}}});
    image.sessionCount = count;
    return image;
}

ImageLayout WithHeaderWordZero() {
    ImageLayout image = Image(kVersion3, {{{SmallTrack()}}});
    image.headerOffset = 0;
    return image;
}

TrackLayout BadSectorSizeAndMode() {
    TrackLayout track = SmallTrack();
    track.sectorSizeCode = 5;
    track.mode = 7;
    return track;
}

// The transcript up to the line before the destination is created.
std::string UpToCreating(unsigned sessions, int version = 3) {
    return kBanner + Searching(kSource) + kOpening + VersionLine(version) + kAnalyzing + SessionsFound(sessions) +
           kCreating;
}

const std::string kStarted = kBanner + Searching(kSource) + kOpening;
const std::string kFirstTrackCopied = SessionLine(1, 1) + TrackLine(1, 1, 2048, 4, 0) + "\n" + kErase;

// The head of "DAOI" for a first session of one track.
const Bytes kOneTrackDaoHead =
    Hex("\"DAOI\" 00 00 00 34 00 00 00 34 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 01 01");

INSTANTIATE_TEST_SUITE_P(
    Fatal, Failure,
    testing::Values(
        // The retry appends ".cdi" whatever the name ends in; when that finds nothing
        // either, the report names the source as typed.
        Row("SourceMissing", Nothing(), {kSource},
            kBanner + Searching(kSource) + Retrying("disc.cdi.cdi") + ConsoleLine(kSource, "No such file or directory"),
            kSourceNotFound, {}),
        // Any other failure to open is not retried; the line gives the real reason, and a
        // source that is there is not called missing.
        NotAsRoot(Row("SourceUnreadable",
                      AndThen(Writes(Image(kVersion3, {{{SmallTrack()}}})),
                              [](const ScratchDir& dir) { ::chmod(dir.File(kSource).c_str(), 0); }),
                      {kSource}, kBanner + Searching(kSource) + ConsoleLine(kSource, "Permission denied"),
                      kCouldNotOpenImage, kOnlySource)),
        Row(
            "SourceIsAFolder", [](const ScratchDir& dir) { MakeFolder(dir, kSource); }, {kSource},
            kBanner + Searching(kSource) + ConsoleLine(kSource, "Is a directory"), kCouldNotOpenImage, kOnlySource),
        // A file where the path needs a folder: nothing of that name, but no retry either.
        Row("SourceBelowAFile", Writes(Image(kVersion3, {{{SmallTrack()}}})), {"disc.cdi/inner.cdi"},
            kBanner + Searching("disc.cdi/inner.cdi") + ConsoleLine("disc.cdi/inner.cdi", "Not a directory"),
            kSourceNotFound, kOnlySource),
        Row("EmptySource", WritesBytes({}), {kSource}, kStarted, "Image file is too short\n", kOnlySource),
        Row("SevenByteSource", WritesBytes(Hex("05 00 00 80 10 00 00")), {kSource}, kStarted,
            "Image file is too short\n", kOnlySource),
        // A pipe cannot be measured: the trailer's own seek fails, with its own reason.
        Row(
            "SourceCannotBeMeasured", [](const ScratchDir& dir) { MakeFifo(dir, kSource); }, {kSource},
            kStarted + ConsoleLine(kSource, "Illegal seek"), kErrorReadingImage, kOnlySource),
        // The header word is tested before the version word.
        Row("HeaderWordZero", Writes([] {
                ImageLayout image = WithHeaderWordZero();
                image.version = 0x80000007;
                return image;
            }()),
            {kSource}, kStarted, "Bad image format\n", kOnlySource),
        // The v3 word stored most significant byte first is no DiscJuggler word; one of
        // DiscJuggler's form names a version that is not read.
        Row("VersionWordSwapped", Writes(Image(0x05000080, {{{SmallTrack()}}})), {kSource}, kStarted,
            "Bad format: Not a DiscJuggler image, or an incomplete copy of one\n", kOnlySource),
        Row("UnsupportedVersion", Writes(Image(0x80000007, {{{SmallTrack()}}})), {kSource}, kStarted,
            "Unsupported image version\n", kOnlySource),
        Row("SessionCountZero", Writes(WithSessionCount(0)), {kSource}, kStarted + VersionLine(3) + kAnalyzing,
            "Bad format: Could not find header\n", kOnlySource),
        Row("HeaderBeyondTheEnd",
            WritesWithHeaderWord(Image(kVersion2, {{{SmallTrack()}}}),
                                 [](std::uint64_t size) { return static_cast<std::uint32_t>(size); }),
            {kSource}, kStarted + VersionLine(2) + kAnalyzing, "Bad format: Could not find header\n", kOnlySource),
        // Only one byte of the session count lies in the file.
        Row("HalfASessionCount",
            WritesWithHeaderWord(Image(kVersion3, {{{SmallTrack()}}}),
                                 [](std::uint64_t size) { return static_cast<std::uint32_t>(size - 1); }),
            {kSource}, kStarted + VersionLine(3) + kAnalyzing, "Bad format: Could not find header\n", kOnlySource),
        // A session count above the sessions stored: the second session header is read
        // from the trailer and its descriptor runs into the end of the file.
        Staged(Row("HeaderTruncated", Writes(WithSessionCount(2)), {kSource},
                   UpToCreating(2) + kFirstTrackCopied + SessionLine(2, 5), "Bad format: Image header is truncated\n",
                   kAllFiles),
               kNothingStaged, kNothingStaged),
        Row("DestinationFolderMissing", Writes(Image(kVersion3, {{{SmallTrack()}}})), {kSource, "missing/out.nrg"},
            UpToCreating(1) + ConsoleLine("missing/out.nrg", "No such file or directory"), kCouldNotSaveImage,
            kOnlySource),
        // A descriptor that fails gets no track line.
        Staged(Row("FirstStartMark", Writes(BrokenFirstMark()), {kSource}, UpToCreating(1) + SessionLine(1, 1),
                   "Unsupported format: Could not find the track start mark\n", kAllFiles),
               kNothingStaged, kNothingStaged),
        Staged(Row("SecondStartMark", Writes(BrokenSecondMarkInSecondSession()), {kSource},
                   UpToCreating(2) + kFirstTrackCopied + SessionLine(2, 1),
                   "Unsupported format: Could not find the track start mark\n", kAllFiles),
               kNothingStaged, kNothingStaged),
        // The sector size is tested before the mode.
        Row("SectorSize", Writes(Image(kVersion3, {{{BadSectorSizeAndMode()}}})), {kSource},
            UpToCreating(1) + SessionLine(1, 1), "Unsupported sector size\n", kAllFiles),
        Row("Mode", Writes(Image(kVersion3, {{{Track(3, 0, 0, 4)}}})), {kSource}, UpToCreating(1) + SessionLine(1, 1),
            "Unsupported format: Track mode not supported\n", kAllFiles),
        // The destination name ends in ".nrg", so the link itself is opened. The first
        // pregap sector fails, before the line break that ends the track line.
        Staged(OnDevFull(Row("TrackWriteFailed",
                             AndThen(Writes(Image(kVersion3, {{{Track(0, 2, 2, 4)}}})), FullDiskAt("x.nrg")),
                             {kSource, "x.nrg"},
                             UpToCreating(1) + SessionLine(1, 1) + TrackLine(1, 0, 2352, 4, 0) +
                                 ConsoleLine("x.nrg", "No space left on device"),
                             kCouldNotSaveTrack, {kSource, "x.nrg", kCueStage, kDaoStage})),
               kNothingStaged, kNothingStaged)),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- injected faults

// The fault strikes the operation of its kind on its file whose bytes take in the
// fault's byte; opening, creating, measuring and closing are struck at once. The end of
// the transcript is the console line that names the file and the reason.
FailureCase Injected(const char* name, Injection fault, std::string line, std::string err,
                     std::vector<std::string> filesAfter, CopyWay way = CopyWay::Kernel) {
    FailureCase c;
    c.name = name;
    c.level = Level::InProcess;
    c.setup = Writes(FaultLayout());
    c.fault = fault;
    c.way = way;
    c.out = std::move(line);
    c.outEnds = true;
    c.err = std::move(err);
    c.filesAfter = std::move(filesAfter);
    return c;
}

// A failure with the system's text for its error number.
FailureCase Fails(const char* name, Injection fault, std::string err, std::vector<std::string> filesAfter,
                  CopyWay way = CopyWay::Kernel) {
    return Injected(name, fault, ConsoleLine(fault.file, std::strerror(fault.error)), std::move(err),
                    std::move(filesAfter), way);
}

// A read that finds the file ending early.
FailureCase EndsEarly(const char* name, Injection fault, std::string err, std::vector<std::string> filesAfter,
                      CopyWay way = CopyWay::Kernel) {
    return Injected(name, fault, ConsoleLine(fault.file, core::kUnexpectedEnd), std::move(err), std::move(filesAfter),
                    way);
}

using Op = FileOperation;
constexpr int kNoSpace = ENOSPC;
const std::string& kSaveTrack = kCouldNotSaveTrack;
const std::string& kSaveImage = kCouldNotSaveImage;

// A failure once every track is in: both staging files are complete, and the image is
// not saved.
FailureCase FailsAfterTheTracks(const char* name, Injection fault) {
    return Staged(Fails(name, fault, kSaveImage, kAllFiles), kCueComplete, kDaoComplete);
}

INSTANTIATE_TEST_SUITE_P(
    Injected, Failure,
    testing::Values(
        // The source, while its structure is read.
        Fails("SourceSize", {Op::Size, kSource, Place::Start, 0, EIO}, kErrorReadingImage, kOnlySource),
        Fails("TrailerReadError", {Op::Read, kSource, Place::SourceTrailer, 0, EIO}, kErrorReadingImage, kOnlySource),
        EndsEarly("TrailerShortRead", {Op::Read, kSource, Place::SourceTrailer, 4, 0}, kErrorReadingImage, kOnlySource),
        Fails("SessionCountReadError", {Op::Read, kSource, Place::SourceHeader, 0, EIO}, kErrorReadingImage,
              kOnlySource),
        Staged(Fails("DescriptorReadError", {Op::Read, kSource, Place::SourceDescriptor2, 0, EIO}, kErrorReadingImage,
                     kAllFiles),
               kNothingStaged, kNothingStaged),
        // A cut-off header is a format error: no console line.
        Staged(Injected("DescriptorShortRead", {Op::Read, kSource, Place::SourceDescriptor2, 0, 0}, "",
                        "Bad format: Image header is truncated\n", kAllFiles),
               kNothingStaged, kNothingStaged),
        // The source, while a track is copied: in the kernel, and through the buffer.
        Staged(Fails("TrackReadError", {Op::Read, kSource, Place::SourceTrack3, 0, EIO}, kErrorReadingImage, kAllFiles),
               kNothingStaged, kNothingStaged),
        Staged(Fails("TrackReadErrorBuffered", {Op::Read, kSource, Place::SourceTrack3, 0, EIO}, kErrorReadingImage,
                     kAllFiles, CopyWay::Buffered),
               kNothingStaged, kNothingStaged),
        Staged(EndsEarly("TrackShortRead", {Op::Read, kSource, Place::SourceTrack3, 0, 0}, kErrorReadingImage,
                         kAllFiles),
               kNothingStaged, kNothingStaged),
        Staged(EndsEarly("TrackShortReadBuffered", {Op::Read, kSource, Place::SourceTrack3, 0, 0}, kErrorReadingImage,
                         kAllFiles, CopyWay::Buffered),
               kNothingStaged, kNothingStaged),
        // The destination.
        Fails("DestinationCreate", {Op::Create, kDestination, Place::Start, 0, EACCES}, kSaveImage, kOnlySource),
        Staged(Fails("DestinationFirstSector", {Op::Write, kDestination, Place::Start, 0, kNoSpace}, kSaveTrack,
                     kAllFiles),
               kNothingStaged, kNothingStaged),
        Staged(Fails("DestinationMidTrack", {Op::Write, kDestination, Place::DestinationTrack1, 0, kNoSpace},
                     kSaveTrack, kAllFiles),
               kNothingStaged, kNothingStaged),
        Staged(Fails("DestinationMidTrackBuffered", {Op::Write, kDestination, Place::DestinationTrack1, 0, kNoSpace},
                     kSaveTrack, kAllFiles, CopyWay::Buffered),
               kNothingStaged, kNothingStaged),
        FailsAfterTheTracks("DestinationHeader", {Op::Write, kDestination, Place::DestinationHeader, 0, kNoSpace}),
        FailsAfterTheTracks("DestinationInsideHeader",
                            {Op::Write, kDestination, Place::DestinationHeader, 70, kNoSpace}),
        FailsAfterTheTracks("DestinationEndChunk", {Op::Write, kDestination, Place::DestinationEnd, 0, kNoSpace}),
        FailsAfterTheTracks("DestinationFooter", {Op::Write, kDestination, Place::DestinationFooter, 0, kNoSpace}),
        // The close reports that the last bytes never reached the disk.
        FailsAfterTheTracks("DestinationCloseLosesFooter", {Op::Close, kDestination, Place::DestinationFooter, 0, EIO}),
        FailsAfterTheTracks("DestinationCloseFails", {Op::Close, kDestination, Place::DestinationEnd, 0, kNoSpace})),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The fault image converts cleanly without a fault: the places above are where its
// pieces really lie.
TEST(InjectedFaultImage, ConvertsCleanlyWithThePiecesWhereTheCasesExpectThem) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), FaultImage().bytes);
    const ScopedWorkingDir cwd(dir.Path());

    const RunResult run = RunInProcess({kSource});

    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Bytes bytes = ReadFile(kDestination);
    const NrgImage nrg = ReadNrg(bytes);
    ASSERT_TRUE(nrg.valid) << nrg.problem;
    EXPECT_EQ(nrg.firstChunkOffset, kDataArea);
    ASSERT_EQ(nrg.chunks.size(), 6u);
    EXPECT_EQ(nrg.chunks.back().tag, "END!");
    EXPECT_EQ(nrg.chunks.back().offset, kEndChunk);
    EXPECT_EQ(bytes.size(), kFooter + 8);
}

// ------------------------------------------------------------------- real devices

// Sources and destinations that are not plain files, and a file size limit.
FailureCase Device(const char* name, Setup setup, std::vector<std::string> arguments, std::string line, std::string err,
                   std::vector<std::string> filesAfter) {
    FailureCase c;
    c.name = name;
    c.level = Level::InProcess;
    c.setup = std::move(setup);
    c.arguments = std::move(arguments);
    c.out = std::move(line);
    c.outEnds = true;
    c.err = std::move(err);
    c.filesAfter = std::move(filesAfter);
    return c;
}

// Beyond the limit a write fails with EFBIG, unless the process lets the signal that
// comes with it kill it first: only the program can show that. The limit is in 512-byte
// blocks: 128 KiB, which got out into the image begun, which is then removed.
FailureCase FileSizeLimit() {
    FailureCase c = Device("FileSizeLimitIsAFullDiskNotASignal", Writes(FaultLayout()), {kSource},
                           ConsoleLine(kDestination, std::strerror(EFBIG)), kSaveTrack, kAllFiles);
    c.level = Level::Program;
    c.fileSizeLimit = 256;
    return Staged(c, kNothingStaged, kNothingStaged);
}

// No track data and empty staging files: the end chunk and the footer are all that is
// written, and they only leave the buffer when the destination is closed. The header
// needs a place after byte 0, so 16 unused bytes come first.
Setup WritesImageWithoutTracks() {
    return [](const ScratchDir& dir) {
        ImageLayout layout;
        layout.sessions = {{}, {}};
        layout.headerOffset = 16;
        Bytes bytes = BuildCdi(layout).bytes;
        bytes.insert(bytes.begin(), 16, 0xA5);
        WriteFile(dir.File(kSource), bytes);
    };
}

ImageLayout OnlyTrackTruncated() {
    TrackLayout truncated;
    truncated.totalLength = 100;  // of 150 + 300
    ImageLayout layout;
    layout.sessions = {{{truncated}}};
    return layout;
}

const std::vector<std::string> kOnFullDisk = {kSource, "x.nrg", kCueStage, kDaoStage};

INSTANTIATE_TEST_SUITE_P(
    Device, Failure,
    testing::Values(
        Device("SourceThatIsAFolderCannotBeOpened", [](const ScratchDir& dir) { MakeFolder(dir, "folder"); },
               {"folder"}, ConsoleLine("folder", std::strerror(EISDIR)), kCouldNotOpenImage, {"folder"}),
        Device("SourceThatIsAFifoIsRefusedWithoutWaitingForAWriter",
               [](const ScratchDir& dir) { MakeFifo(dir, "pipe.cdi"); }, {"pipe.cdi"},
               ConsoleLine("pipe.cdi", std::strerror(ESPIPE)), kErrorReadingImage, {"pipe.cdi"}),
        // An endless device has no end to seek to: it measures 0 bytes.
        Device("SourceThatIsDevZeroIsTooShort", Nothing(), {"/dev/zero", "out"}, "", "Image file is too short\n", {}),
        Staged(OnDevFull(Device("FullDiskFailsTheFirstSector", AndThen(Writes(FaultLayout()), FullDiskAt("x.nrg")),
                                {kSource, "x"}, ConsoleLine("x.nrg", std::strerror(ENOSPC)), kSaveTrack, kOnFullDisk)),
               kNothingStaged, kNothingStaged),
        Staged(OnDevFull(Device("FullDiskFailsTheFinalCloseOfAnImageWithoutTracks",
                                AndThen(WritesImageWithoutTracks(), FullDiskAt("x.nrg")), {kSource, "x"},
                                "\nInjecting NRG header...\n" + ConsoleLine("x.nrg", std::strerror(ENOSPC)), kSaveImage,
                                kOnFullDisk)),
               Bytes{}, Bytes{}),
        Staged(
            OnDevFull(Device("FullDiskFailsTheHeaderOfAnImageWhoseOnlyTrackIsSkipped",
                             AndThen(Writes(OnlyTrackTruncated()), FullDiskAt("x.nrg")), {kSource, "x"},
                             ConsoleLine("x.nrg", std::strerror(ENOSPC)), kSaveImage, kOnFullDisk)),
            Concat(
                {Hex("\"CUES\" 00 00 00 20  01 00 00 00 00 00 00 00  01 01 00 00 00 00 00 00  01 01 01 00 00 00 02 00"),
                 Hex("01 AA 01 00 00 00 06 00")}),
            Concat({kOneTrackDaoHead, Hex("00 00 00 00 00 00 00 00 00 00  00 00 09 30  07 00 00 01  00 00 00 00  00 05 "
                                          "62 20  00 10 26 60 \"SINF\" 00 00 00 04 00 00 00 01")})),
        FileSizeLimit()),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ staging files lost

// A staging file that cannot be kept costs the conversion nothing: the image, the
// transcript and the exit status are a clean run's, and standard error says which one
// was lost and why, the lines of the look and the making at once, those of the writing
// at the end of the run, also of a run that fails, before its failure.
struct StageLostCase {
    const char* name;
    Setup setup;
    std::optional<Injection> fault;
    std::string err;
    std::vector<std::string> filesAfter;
    int status = 0;
};

class StageLost : public testing::TestWithParam<StageLostCase> {};

struct CleanRun {
    RunResult run;
    Bytes image;
};

const CleanRun& CleanFaultImageRun() {
    static const CleanRun clean = [] {
        const ScratchDir dir;
        WriteFile(dir.File(kSource), FaultImage().bytes);
        const ScopedWorkingDir cwd(dir.Path());
        CleanRun result{RunInProcess({kSource}), {}};
        result.image = ReadFile(kDestination);
        return result;
    }();
    return clean;
}

TEST_P(StageLost, CostsTheConversionNothing) {
    const StageLostCase& c = GetParam();
    const ScratchDir dir;
    c.setup(dir);
    std::optional<FileFault> fault;
    if (c.fault) {
        fault = FileFault{c.fault->operation, c.fault->file, Resolve(c.fault->place) + c.fault->delta, c.fault->error};
    }
    RunResult run;
    {
        const ScopedWorkingDir cwd(dir.Path());
        const FaultyFiles files(CopyWay::Kernel, fault);
        run = RunInProcess({kSource});
    }

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> expected = c.filesAfter;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);
    if (c.status == 0) {
        EXPECT_EQ(run.out, CleanFaultImageRun().run.out);
        EXPECT_TRUE(ReadFile(dir.File(kDestination)) == CleanFaultImageRun().image);
    }
}

std::string NotKept(const std::string& stage, const std::string& reason) {
    return "Warning: staging file not kept: " + stage + ": " + reason + "\n";
}

Setup WithFolderAt(const std::string& name) {
    return AndThen(Writes(FaultLayout()), [name](const ScratchDir& dir) { MakeFolder(dir, name); });
}

INSTANTIATE_TEST_SUITE_P(
    Staging, StageLost,
    testing::Values(StageLostCase{"CueStageAFolder",
                                  WithFolderAt(kCueStage),
                                  {},
                                  NotKept(kCueStage, "Not a staging file of this tool"),
                                  {kSource, kDestination, kCueStage, kDaoStage}},
                    StageLostCase{
                        "BothStagesFolders",
                        AndThen(WithFolderAt(kCueStage), [](const ScratchDir& dir) { MakeFolder(dir, kDaoStage); }),
                        {},
                        NotKept(kCueStage, "Not a staging file of this tool") +
                            NotKept(kDaoStage, "Not a staging file of this tool"),
                        {kSource, kDestination, kCueStage, kDaoStage}},
                    // Made after the destination is opened; the name stays as it was.
                    StageLostCase{"CueStageCannotBeMade",
                                  Writes(FaultLayout()),
                                  Injection{Op::Create, kCueStage, Place::Start, 0, EACCES},
                                  NotKept(kCueStage, std::strerror(EACCES)),
                                  {kSource, kDestination, kDaoStage}},
                    StageLostCase{"DaoStageCannotBeMade",
                                  Writes(FaultLayout()),
                                  Injection{Op::Create, kDaoStage, Place::Start, 0, EROFS},
                                  NotKept(kDaoStage, std::strerror(EROFS)),
                                  {kSource, kDestination, kCueStage}},
                    // Written at the end; one cut short is removed.
                    StageLostCase{"DaoStageWriteFails",
                                  Writes(FaultLayout()),
                                  Injection{Op::Write, kDaoStage, Place::Start, 100, kNoSpace},
                                  NotKept(kDaoStage, std::strerror(ENOSPC)),
                                  {kSource, kDestination, kCueStage}},
                    StageLostCase{"CueStageCloseFails",
                                  Writes(FaultLayout()),
                                  Injection{Op::Close, kCueStage, Place::Start, 0, EIO},
                                  NotKept(kCueStage, std::strerror(EIO)),
                                  {kSource, kDestination, kDaoStage}},
                    // A run that fails closes its staging files, empty as no header was made, and
                    // says which it could not before its failure; one it looked at first said so at
                    // once.
                    StageLostCase{"CueStageCloseFailsInARunThatFails",
                                  Writes(BrokenSecondMarkInSecondSession()),
                                  Injection{Op::Close, kCueStage, Place::Start, 0, EIO},
                                  NotKept(kCueStage, std::strerror(EIO)) +
                                      "Unsupported format: Could not find the track start mark\n",
                                  {kSource, kDaoStage},
                                  1},
                    StageLostCase{"DaoStageAFolderInARunThatFails",
                                  AndThen(Writes(BrokenSecondMarkInSecondSession()),
                                          [](const ScratchDir& dir) { MakeFolder(dir, kDaoStage); }),
                                  {},
                                  NotKept(kDaoStage, "Not a staging file of this tool") +
                                      "Unsupported format: Could not find the track start mark\n",
                                  {kSource, kCueStage, kDaoStage},
                                  1}),
    [](const testing::TestParamInfo<StageLostCase>& info) { return std::string(info.param.name); });

// With what the header leaves out of the image said too: the look's line comes before
// any other, the write's after the header's lines.
TEST(StageLostAmongOtherWarnings, TheLookFirstTheWriteAfterTheHeader) {
    const ScratchDir dir;
    ImageLayout layout = FaultLayout();
    layout.sessions.at(0).tracks.at(0).isrc = "not an ISRC";
    layout.sessions.at(0).tracks.at(0).isrcValid = 1;
    WriteFile(dir.File(kSource), BuildCdi(layout).bytes);
    MakeFolder(dir, kDaoStage);
    RunResult run;
    {
        const ScopedWorkingDir cwd(dir.Path());
        const FaultyFiles files(CopyWay::Kernel, FileFault{Op::Write, kCueStage, 0, kNoSpace});
        run = RunInProcess({kSource});
    }

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, NotKept(kDaoStage, "Not a staging file of this tool") +
                           "Warning: ISRC of track 1 not carried: not a valid ISRC\n" +
                           NotKept(kCueStage, std::strerror(ENOSPC)));
}

}  // namespace
