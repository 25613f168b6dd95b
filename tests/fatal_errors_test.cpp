// Every way a conversion can fail, run through the built program: the whole standard
// output up to and including the console line, the message on standard error, exit
// status 1, and which files the run left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/scratch.h"
#include "support/transcript.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using namespace fixture;

// One Mode1 track of 4 sectors of 2048 bytes, nothing before it.
TrackLayout SmallTrack() {
    return Track(1, 0, 0, 4);
}

using Setup = std::function<void(const ScratchDir&)>;

Setup Writes(const ImageLayout& layout) {
    return [layout](const ScratchDir& dir) { WriteFile(dir.File("disc.cdi"), BuildCdi(layout).bytes); };
}

Setup WritesBytes(Bytes bytes) {
    return [bytes](const ScratchDir& dir) { WriteFile(dir.File("disc.cdi"), bytes); };
}

Setup WritesWithHeaderWord(const ImageLayout& layout, std::function<std::uint32_t(std::uint64_t size)> word) {
    return [layout, word](const ScratchDir& dir) {
        Bytes bytes = BuildCdi(layout).bytes;
        const std::uint32_t value = word(bytes.size());
        for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        WriteFile(dir.File("disc.cdi"), bytes);
    };
}

Setup AndThen(Setup first, std::function<void(const ScratchDir&)> then) {
    return [first, then](const ScratchDir& dir) {
        first(dir);
        then(dir);
    };
}

void MakeFolder(const ScratchDir& dir, const std::string& name) {
    std::filesystem::create_directory(dir.File(name));
}

// The transcript up to the line before the destination is created.
std::string UpToCreating(unsigned sessions, int version = 3) {
    return kBanner + Searching("disc.cdi") + kOpening + VersionLine(version) + kAnalyzing + SessionsFound(sessions) +
           kCreating;
}

const std::string kStarted = kBanner + Searching("disc.cdi") + kOpening;

struct FatalCase {
    const char* name = "";
    Setup setup;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    // No destination among them: a failed run removes the image it had begun.
    std::vector<std::string> filesAfter;
    bool needsNonRoot = false;  // permissions do not stop root
    bool needsDevFull = false;  // a device on which every write fails
};

FatalCase Row(const char* name, Setup setup, std::vector<std::string> arguments, std::string out, std::string err,
              std::vector<std::string> filesAfter) {
    FatalCase c;
    c.name = name;
    c.setup = std::move(setup);
    c.arguments = std::move(arguments);
    c.out = std::move(out);
    c.err = std::move(err);
    c.filesAfter = std::move(filesAfter);
    return c;
}

FatalCase NotAsRoot(FatalCase c) {
    c.needsNonRoot = true;
    return c;
}

FatalCase OnDevFull(FatalCase c) {
    c.needsDevFull = true;
    return c;
}

void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

class FatalErrors : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalErrors, ReportAndExitStatus) {
    const FatalCase& c = GetParam();
    if (c.needsNonRoot && ::geteuid() == 0) {
        GTEST_SKIP() << "running as root, where file permissions do not stop reading";
    }
    if (c.needsDevFull && !std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    ScratchDir dir;
    c.setup(dir);

    const RunResult run = RunQuillon(c.arguments, dir.Path());

    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.filesAfter;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// A run that got as far as the staging files leaves them; its destination goes.
const std::vector<std::string> kAllFiles = {"disc.cdi", kCueStage, kDaoStage};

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
    track.sectorSizeCode = 3;
    track.mode = 7;
    return track;
}

const std::string kFirstTrackCopied = SessionLine(1, 1) + TrackLine(1, 1, 2048, 4, 0) + "\n" + kErase;

INSTANTIATE_TEST_SUITE_P(
    Fatal, FatalErrors,
    testing::Values(
        // The retry appends ".cdi" whatever the name ends in, and the report names it.
        Row("SourceMissing", [](const ScratchDir&) {}, {"disc.cdi"},
            kBanner + Searching("disc.cdi") + Retrying("disc.cdi.cdi") +
                ConsoleLine("disc.cdi.cdi", "No such file or directory"),
            kSourceNotFound, {}),
        // Any other failure to open is not retried; the line gives the real reason.
        NotAsRoot(Row("SourceUnreadable",
                      AndThen(Writes(Image(kVersion3, {{{SmallTrack()}}})),
                              [](const ScratchDir& dir) { ::chmod(dir.File("disc.cdi").c_str(), 0); }),
                      {"disc.cdi"}, kBanner + Searching("disc.cdi") + ConsoleLine("disc.cdi", "Permission denied"),
                      kSourceNotFound, {"disc.cdi"})),
        Row("SourceIsAFolder", [](const ScratchDir& dir) { MakeFolder(dir, "disc.cdi"); }, {"disc.cdi"},
            kBanner + Searching("disc.cdi") + ConsoleLine("disc.cdi", "Is a directory"), kSourceNotFound, {"disc.cdi"}),
        Row("EmptySource", WritesBytes({}), {"disc.cdi"}, kStarted, "Image file is too short\n", {"disc.cdi"}),
        Row("SevenByteSource", WritesBytes(Hex("05 00 00 80 10 00 00")), {"disc.cdi"}, kStarted,
            "Image file is too short\n", {"disc.cdi"}),
        // A pipe cannot be measured: the trailer's own seek fails, with its own reason.
        Row("SourceCannotBeMeasured", [](const ScratchDir& dir) { ::mkfifo(dir.File("disc.cdi").c_str(), 0600); },
            {"disc.cdi"}, kStarted + ConsoleLine("disc.cdi", "Illegal seek"), "Error reading image\n", {"disc.cdi"}),
        // The header word is tested before the version word.
        Row("HeaderWordZero", Writes([] {
                ImageLayout image = WithHeaderWordZero();
                image.version = 0x80000007;
                return image;
            }()),
            {"disc.cdi"}, kStarted, "Bad image format\n", {"disc.cdi"}),
        // The v3 word stored most significant byte first.
        Row("UnsupportedVersion", Writes(Image(0x05000080, {{{SmallTrack()}}})), {"disc.cdi"}, kStarted,
            "Unsupported image version\n", {"disc.cdi"}),
        Row("SessionCountZero", Writes(WithSessionCount(0)), {"disc.cdi"}, kStarted + VersionLine(3) + kAnalyzing,
            "Bad format: Could not find header\n", {"disc.cdi"}),
        Row("HeaderBeyondTheEnd",
            WritesWithHeaderWord(Image(kVersion2, {{{SmallTrack()}}}),
                                 [](std::uint64_t size) { return static_cast<std::uint32_t>(size); }),
            {"disc.cdi"}, kStarted + VersionLine(2) + kAnalyzing, "Bad format: Could not find header\n", {"disc.cdi"}),
        // Only one byte of the session count lies in the file.
        Row("HalfASessionCount",
            WritesWithHeaderWord(Image(kVersion3, {{{SmallTrack()}}}),
                                 [](std::uint64_t size) { return static_cast<std::uint32_t>(size - 1); }),
            {"disc.cdi"}, kStarted + VersionLine(3) + kAnalyzing, "Bad format: Could not find header\n", {"disc.cdi"}),
        // A session count above the sessions stored: the second session header is read
        // from the trailer and its descriptor runs into the end of the file.
        Row("HeaderTruncated", Writes(WithSessionCount(2)), {"disc.cdi"},
            UpToCreating(2) + kFirstTrackCopied + SessionLine(2, 5), "Bad format: Image header is truncated\n",
            kAllFiles),
        Row("DestinationFolderMissing", Writes(Image(kVersion3, {{{SmallTrack()}}})), {"disc.cdi", "missing/out.nrg"},
            UpToCreating(1) + ConsoleLine("missing/out.nrg", "No such file or directory"), kCouldNotSaveImage,
            {"disc.cdi"}),
        Row("CueStageNotCreatable",
            AndThen(Writes(Image(kVersion3, {{{SmallTrack()}}})),
                    [](const ScratchDir& dir) { MakeFolder(dir, kCueStage); }),
            {"disc.cdi"}, UpToCreating(1) + ConsoleLine(kCueStage, "Is a directory"), kCouldNotSaveImage,
            {"disc.cdi", kCueStage}),
        Row("DaoStageNotCreatable",
            AndThen(Writes(Image(kVersion3, {{{SmallTrack()}}})),
                    [](const ScratchDir& dir) { MakeFolder(dir, kDaoStage); }),
            {"disc.cdi"}, UpToCreating(1) + ConsoleLine(kDaoStage, "Is a directory"), kCouldNotSaveImage, kAllFiles),
        // A descriptor that fails gets no track line.
        Row("FirstStartMark", Writes(BrokenFirstMark()), {"disc.cdi"}, UpToCreating(1) + SessionLine(1, 1),
            "Unsupported format: Could not find the track start mark\n", kAllFiles),
        Row("SecondStartMark", Writes(BrokenSecondMarkInSecondSession()), {"disc.cdi"},
            UpToCreating(2) + kFirstTrackCopied + SessionLine(2, 1),
            "Unsupported format: Could not find the track start mark\n", kAllFiles),
        // The sector size is tested before the mode.
        Row("SectorSize", Writes(Image(kVersion3, {{{BadSectorSizeAndMode()}}})), {"disc.cdi"},
            UpToCreating(1) + SessionLine(1, 1), "Unsupported sector size\n", kAllFiles),
        Row("Mode", Writes(Image(kVersion3, {{{Track(3, 0, 0, 4)}}})), {"disc.cdi"},
            UpToCreating(1) + SessionLine(1, 1), "Unsupported format: Track mode not supported\n", kAllFiles),
        // The destination name ends in ".nrg", so the link itself is opened. The first
        // pregap sector fails, before the line break that ends the track line.
        OnDevFull(Row("TrackWriteFailed",
                      AndThen(Writes(Image(kVersion3, {{{Track(0, 2, 2, 4)}}})),
                              [](const ScratchDir& dir) {
                                  std::filesystem::create_symlink("/dev/full", dir.File("x.nrg"));
                              }),
                      {"disc.cdi", "x.nrg"},
                      UpToCreating(1) + SessionLine(1, 1) + TrackLine(1, 0, 2352, 4, 0) +
                          ConsoleLine("x.nrg", "No space left on device"),
                      kCouldNotSaveTrack, {"disc.cdi", "x.nrg", kCueStage, kDaoStage}))),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

}  // namespace
