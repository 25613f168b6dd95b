// The NRG layout and the two header stages: the chunks in their order behind the track
// data, the end chunk and the footer that points at the first chunk; the stages
// created, recorded in their staging files and appended from memory, whatever another
// program does to those files meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/fatal_error.h"
#include "disc/image_info.h"
#include "nrg/layout.h"
#include "nrg/staging.h"
#include "platform/process/console.h"
#include "support/bytes.h"
#include "support/case_names.h"
#include "support/file_faults.h"
#include "support/in_process.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using core::FatalKind;
using fixture::Bytes;
using fixture::Concat;
using fixture::FailureOf;
using fixture::Hex;
using fixture::IsFatal;
using fixture::Slice;
using fixture::Tag;

void Append(platform::OutputFile& file, const Bytes& bytes) {
    ASSERT_EQ(file.Write(bytes.data(), bytes.size()), 0) << file.Name();
}

void Append(nrg::HeaderStage& stage, const Bytes& bytes) {
    stage.Append(bytes);
}

// The stages always go to the current directory, so each test runs in a folder of its
// own with the source and the destination in another.
class StagingTest : public testing::Test {
protected:
    StagingTest() : work_(stagingDir_.Path()) {}

    platform::InputFile OpenSource() { return fixture::OpenBytes(imageDir_, "disc.cdi", {0x01, 0x02, 0x03}); }

    std::string Destination() const { return imageDir_.File("disc.nrg"); }

    fixture::ScratchDir imageDir_;
    fixture::ScratchDir stagingDir_;
    fixture::ScopedWorkingDir work_;
};

// Bytes that stand for a track's data in the data area.
Bytes Data(std::size_t count, std::uint32_t track) {
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i) {
        data[i] =
            fixture::PatternByte(track, static_cast<std::uint32_t>(i / 2352), static_cast<std::uint32_t>(i % 2352));
    }
    return data;
}

TEST_F(StagingTest, NoTracksGiveSixteenBytes) {
    platform::InputFile source = OpenSource();
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create(Destination()), 0);
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    nrg::HeaderStages stages = nrg::CreateHeaderStages(source);
    EXPECT_TRUE(nrg::MakeStages(stages).empty());
    nrg::Layout layout(destination, stages);
    layout.Finish();
    ASSERT_EQ(destination.Close(), 0);
    EXPECT_TRUE(nrg::CloseStages(stages).empty());

    EXPECT_EQ(fixture::ReadFile(Destination()), Concat({Tag("END!"), {0, 0, 0, 0}, Tag("NERO"), {0, 0, 0, 0}}));
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), Bytes{});
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), Bytes{});
    EXPECT_EQ(console.Text(), "");
}

// Two sessions of one track each, walked as the pass walks them, with the track data
// written in between as the copy writes it: the data area, "CUES", "DAOI", "SINF" of
// both sessions, the second's "ETNF", "END!" and the footer. The chunks are made once
// the walk is done, each lands in its staging file, and nothing is printed.
TEST_F(StagingTest, TheChunksFollowTheDataInTheirOrder) {
    platform::InputFile source = OpenSource();
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create(Destination()), 0);
    // Leftovers of an earlier run are replaced.
    fixture::WriteFile(stagingDir_.File("nerohdr1.tmp"), Concat({Tag("CUES"), Bytes(100, 0xEE)}));
    fixture::WriteFile(stagingDir_.File("nerohdr2.tmp"), Concat({Tag("SINF"), Bytes(100, 0xEE)}));
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    disc::TrackInfo audio;  // 2 sectors of 2352 bytes at address 0, no pregap
    audio.mode = disc::kModeAudio;
    audio.storedSectorSize = audio.writtenSectorSize = 2352;
    audio.trackLength = audio.totalLength = 2;
    disc::TrackInfo data;  // Mode1, a pregap of 2 and 4 sectors of 2048 bytes at 11,252
    data.mode = disc::kMode1;
    data.storedSectorSize = data.writtenSectorSize = 2048;
    data.pregapLength = 2;
    data.trackLength = 4;
    data.totalLength = 6;
    data.startLba = 11252;
    const disc::SessionInfo first{1, 1};
    const disc::SessionInfo second{2, 1};
    // The copy writes all of the audio track, and of the later data track its track
    // proper without the run-out: 2 sectors.
    const Bytes audioData = Data(2 * 2352, 0);
    const Bytes dataData = Data(2 * 2048, 1);

    nrg::HeaderStages stages = nrg::CreateHeaderStages(source);
    EXPECT_TRUE(nrg::MakeStages(stages).empty());
    nrg::Layout layout(destination, stages);
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), Bytes{});
    layout.TrackBegins(first, 1, audio, 0);
    Append(destination, audioData);
    layout.SessionEnds(first);
    layout.TrackBegins(second, 2, data, 4704);
    Append(destination, dataData);
    layout.SessionEnds(second);
    // Nothing is staged before the walk is done.
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), Bytes{});
    EXPECT_EQ(layout.MakeChunks(disc::DiscInfo{}), std::vector<std::string>{});
    layout.Finish();
    ASSERT_EQ(destination.Close(), 0);
    EXPECT_TRUE(nrg::CloseStages(stages).empty());

    // 4704 = 0x1260, 4096 = 0x1000, 11252 = 0x2BF4; the data area ends at 8800 = 0x2260.
    const Bytes cue =
        Hex("\"CUES\" 00 00 00 20"
            " 01 00 00 00 00 00 00 00"    // lead-in, audio
            " 01 01 00 00 00 00 00 00"    // track 1, index 0 at 00:00:00
            " 01 01 01 00 00 00 00 00"    // and index 1, no pregap
            " 01 AA 01 00 00 00 00 02");  // lead-out at sector 2
    const Bytes dao =
        Hex("\"DAOI\" 00 00 00 34 00 00 00 34 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 01 01"
            " 00 00 00 00 00 00 00 00 00 00  00 00 09 30  07 00 00 01  00 00 00 00  00 00 00 00  00 00 12 60"
            " \"SINF\" 00 00 00 04 00 00 00 01"
            " \"SINF\" 00 00 00 04 00 00 00 01"
            " \"ETNF\" 00 00 00 14  00 00 12 60  00 00 10 00  00 00 00 00  00 00 2B F4  00 00 00 00");
    EXPECT_EQ(fixture::ReadFile(Destination()),
              Concat({audioData, dataData, cue, dao, Hex("\"END!\" 00 00 00 00 \"NERO\" 00 00 22 60")}));
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), cue);
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), dao);
    EXPECT_FALSE(imageDir_.Exists("nerohdr1.tmp"));
    EXPECT_EQ(console.Text(), "");
}

// The image takes the chunks from memory: another program that rewrites a staging file
// by its name, or puts a file of its own in its place, while the run goes on, changes
// the staging file and nothing of the image.
TEST_F(StagingTest, TheImageHoldsTheChunksWhateverTheStagingFilesHoldByThen) {
    platform::InputFile source = OpenSource();
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create(Destination()), 0);
    const Bytes cue = Concat({Tag("CUES"), Bytes(40, 0x11)});
    const Bytes dao = Concat({Tag("DAOI"), Bytes(70001, 0x22)});

    nrg::HeaderStages stages = nrg::CreateHeaderStages(source);
    EXPECT_TRUE(nrg::MakeStages(stages).empty());
    Append(stages.cueStage, cue);
    Append(stages.daoStage, dao);
    fixture::WriteFile(stagingDir_.File("nerohdr1.tmp"), Concat({Tag("CUES"), Bytes(40, 0x66)}));
    fixture::WriteFile(stagingDir_.File("planted"), Concat({Tag("DAOI"), Bytes(50, 0x66)}));
    std::filesystem::rename(stagingDir_.File("planted"), stagingDir_.File("nerohdr2.tmp"));
    EXPECT_TRUE(nrg::CloseStages(stages).empty());
    nrg::AppendStage(destination, stages.daoStage);
    nrg::AppendStage(destination, stages.cueStage);
    ASSERT_EQ(destination.Close(), 0);

    EXPECT_EQ(fixture::ReadFile(Destination()), Concat({dao, cue}));
}

// A second run in the same folder puts staging files of its own in place of the first
// run's, which goes on writing its own and keeps its own chunks; the names hold the
// second run's.
TEST_F(StagingTest, TwoRunsInOneFolderKeepTheirOwnChunks) {
    platform::InputFile source = OpenSource();
    const Bytes firstCue = Concat({Tag("CUES"), Bytes(40, 0x11)});
    const Bytes secondCue = Concat({Tag("CUES"), Bytes(24, 0x22)});

    nrg::HeaderStages first = nrg::CreateHeaderStages(source);
    nrg::MakeStages(first);
    Append(first.cueStage, Slice(firstCue, 0, 20));
    nrg::HeaderStages second = nrg::CreateHeaderStages(source);
    nrg::MakeStages(second);
    Append(first.cueStage, Slice(firstCue, 20, firstCue.size() - 20));
    Append(second.cueStage, secondCue);
    nrg::CloseStages(first);
    nrg::CloseStages(second);

    EXPECT_EQ(Bytes(first.cueStage.Chunks().begin(), first.cueStage.Chunks().end()), firstCue);
    EXPECT_EQ(Bytes(second.cueStage.Chunks().begin(), second.cueStage.Chunks().end()), secondCue);
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), secondCue);
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), Bytes{});
}

// ------------------------------------------------ staging files that are not kept

// What a name holds, as far as anything could change it: its kind, its file's inode
// and bytes, or its link's text.
std::string Describe(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return "nothing";
    }
    const std::string inode = " inode " + std::to_string(info.st_ino) + " owner " + std::to_string(info.st_uid);
    if (S_ISLNK(info.st_mode)) {
        return "link to " + std::filesystem::read_symlink(path).string() + inode;
    }
    if (S_ISDIR(info.st_mode)) {
        return "folder" + inode;
    }
    if (S_ISFIFO(info.st_mode)) {
        return "fifo" + inode;
    }
    const Bytes bytes = fixture::ReadFile(path);
    return "file of " + std::string(bytes.begin(), bytes.end()) + inode;
}

// Where each step of a stage's life can lose its staging file.
enum class Step { Look, Make, Close };

// What the name of a stage not kept holds after the run: what it held before, or nothing.
enum class After { AsItWas, Nothing, TheRunsOwn };

struct Dirs {
    const fixture::ScratchDir& images;
    const fixture::ScratchDir& staging;
};

// Sets up what the cue stage's name holds; may put another source or destination in
// place of the usual ones.
using StagePlant = std::function<void(const Dirs&, platform::InputFile&, nrg::DestinationPlace&)>;

struct NotKeptCase {
    const char* name;
    StagePlant plant;
    std::optional<fixture::FileFault> fault;
    Step step;
    std::string reason;  // none: the staging file is kept
    After after;
    bool needsRoot = false;
};

class StageNotKept : public StagingTest, public testing::WithParamInterface<NotKeptCase> {};

const Bytes kCue = Concat({Tag("CUES"), Bytes(28, 0x31)});
const Bytes kEarlierCue = Concat({Tag("CUES"), Bytes(12, 0xC5)});

std::vector<std::string> Lines(const std::vector<nrg::StageNotKept>& stages) {
    std::vector<std::string> lines;
    for (const nrg::StageNotKept& stage : stages) {
        lines.push_back(stage.name + ": " + stage.reason);
    }
    return lines;
}

// Each way a stage is lost is said at its step, for that stage alone; the conversion's
// chunks are kept all the same, and the name holds what it held, or nothing where a
// staging file was begun and could not be completed. The dao stage, with nothing in its
// way, is kept throughout.
TEST_P(StageNotKept, IsSaidAndCostsNothing) {
    const NotKeptCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    platform::InputFile source = OpenSource();
    nrg::DestinationPlace destination;
    c.plant(Dirs{imageDir_, stagingDir_}, source, destination);
    const std::string stage = stagingDir_.File("nerohdr1.tmp");
    const std::string before = Describe(stage);
    std::optional<fixture::FaultyFiles> faults;
    if (c.fault) {
        faults.emplace(fixture::CopyWay::Buffered, c.fault);
    }

    nrg::HeaderStages stages = nrg::CreateHeaderStages(source, destination);
    const auto looked = Lines(nrg::StagesNotKept(stages));
    const auto made = Lines(nrg::MakeStages(stages));
    Append(stages.cueStage, kCue);
    Append(stages.daoStage, kCue);
    const auto closed = Lines(nrg::CloseStages(stages));
    faults.reset();

    std::vector<std::string> expected[3];
    if (!c.reason.empty()) {
        expected[static_cast<int>(c.step)].push_back("nerohdr1.tmp: " + c.reason);
    }
    EXPECT_EQ(looked, expected[0]);
    EXPECT_EQ(made, expected[1]);
    EXPECT_EQ(closed, expected[2]);
    EXPECT_EQ(Bytes(stages.cueStage.Chunks().begin(), stages.cueStage.Chunks().end()), kCue);
    switch (c.after) {
        case After::AsItWas: EXPECT_EQ(Describe(stage), before); break;
        case After::Nothing: EXPECT_EQ(Describe(stage), "nothing"); break;
        case After::TheRunsOwn:
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(stage)));
            EXPECT_EQ(fixture::ReadFile(stage), kCue);
            break;
    }
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), kCue);
    // No new file of a making left behind.
    for (const std::string& name : stagingDir_.Names()) {
        EXPECT_TRUE(name == "nerohdr1.tmp" || name == "nerohdr2.tmp") << name;
    }
}

void PlantNothing(const Dirs&, platform::InputFile&, nrg::DestinationPlace&) {}

// A plant that puts `bytes` under the cue stage's name.
StagePlant Holding(const Bytes& bytes) {
    return [bytes](const Dirs& d, platform::InputFile&, nrg::DestinationPlace&) {
        fixture::WriteFile(d.staging.File("nerohdr1.tmp"), bytes);
    };
}

StagePlant HeldByAnotherUser(const Bytes& bytes) {
    return [bytes](const Dirs& d, platform::InputFile&, nrg::DestinationPlace&) {
        fixture::WriteFile(d.staging.File("nerohdr1.tmp"), bytes);
        ASSERT_EQ(::chown(d.staging.File("nerohdr1.tmp").c_str(), 65534, 65534), 0);
    };
}

platform::os::FileFacts FactsOf(const std::string& path) {
    platform::os::FileFacts facts;
    EXPECT_EQ(platform::os::FactsOfPath(path, facts), 0) << path;
    return facts;
}

fixture::FileFault FaultOnCueStage(fixture::FileOperation operation, int error) {
    return fixture::FileFault{operation, "nerohdr1.tmp", 0, error};
}

INSTANTIATE_TEST_SUITE_P(
    Staging, StageNotKept,
    testing::Values(
        NotKeptCase{"Nothing", PlantNothing, {}, Step::Look, "", After::TheRunsOwn},
        NotKeptCase{"AnEmptyFile", Holding({}), {}, Step::Look, "", After::TheRunsOwn},
        NotKeptCase{"AnEarlierStagingFile", Holding(kEarlierCue), {}, Step::Look, "", After::TheRunsOwn},
        NotKeptCase{"AnotherUsersEmptyFile", HeldByAnotherUser({}), {}, Step::Look, "", After::TheRunsOwn, true},
        // Never followed, never opened for writing: a folder, links, a FIFO, somebody
        // else's bytes.
        NotKeptCase{"AFolder",
                    [](const Dirs& d, platform::InputFile&, nrg::DestinationPlace&) {
                        std::filesystem::create_directory(d.staging.File("nerohdr1.tmp"));
                    },
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas},
        NotKeptCase{"ALinkToAnEarlierStagingFile",
                    [](const Dirs& d, platform::InputFile&, nrg::DestinationPlace&) {
                        fixture::WriteFile(d.images.File("elsewhere"), kEarlierCue);
                        std::filesystem::create_symlink(d.images.File("elsewhere"), d.staging.File("nerohdr1.tmp"));
                    },
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas},
        NotKeptCase{"ALinkToNothing",
                    [](const Dirs& d, platform::InputFile&, nrg::DestinationPlace&) {
                        std::filesystem::create_symlink(d.images.File("nowhere"), d.staging.File("nerohdr1.tmp"));
                    },
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas},
        NotKeptCase{"AFifo",
                    [](const Dirs& d, platform::InputFile&, nrg::DestinationPlace&) {
                        ASSERT_EQ(::mkfifo(d.staging.File("nerohdr1.tmp").c_str(), 0600), 0);
                    },
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas},
        NotKeptCase{"AFileOfOtherContent",
                    Holding(Concat({Tag("NERO"), Bytes(8, 0)})),
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas},
        NotKeptCase{"AFileShorterThanATag",
                    Holding(Bytes{'C', 'U'}),
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas},
        NotKeptCase{"AnotherUsersStagingFile",
                    HeldByAnotherUser(kEarlierCue),
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas,
                    true},
        // The source, which would lose its name: under the stage's name, and seen there
        // through another mount, as a copy of the same size and time shows it.
        NotKeptCase{"TheSource",
                    [](const Dirs& d, platform::InputFile& source, nrg::DestinationPlace&) {
                        source = fixture::OpenBytes(d.staging, "nerohdr1.tmp", kEarlierCue);
                    },
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas},
        NotKeptCase{"TheSourceThroughAView",
                    [](const Dirs& d, platform::InputFile& source, nrg::DestinationPlace&) {
                        source = fixture::OpenBytes(d.images, "disc.cdi", kEarlierCue);
                        fixture::WriteFile(d.staging.File("nerohdr1.tmp"), kEarlierCue);
                        struct stat info {};
                        ::stat(d.images.File("disc.cdi").c_str(), &info);
                        const timespec times[2] = {info.st_atim, info.st_mtim};
                        ::utimensat(AT_FDCWD, d.staging.File("nerohdr1.tmp").c_str(), times, 0);
                    },
                    {},
                    Step::Look,
                    "Not a staging file of this tool",
                    After::AsItWas},
        // The destination, which gets the image: by its name, also before it exists, and
        // by a second name of the same file.
        NotKeptCase{
            "TheDestinationByName",
            [](const Dirs& d, platform::InputFile&, nrg::DestinationPlace& destination) {
                fixture::WriteFile(d.staging.File("nerohdr1.tmp"), kEarlierCue);
                destination = {FactsOf(d.staging.Path()), "nerohdr1.tmp", FactsOf(d.staging.File("nerohdr1.tmp"))};
            },
            {},
            Step::Look,
            "Is the destination",
            After::AsItWas},
        NotKeptCase{"TheDestinationYetToBeMade",
                    [](const Dirs& d, platform::InputFile&, nrg::DestinationPlace& destination) {
                        destination = {FactsOf(d.staging.Path()), "nerohdr1.tmp", {}};
                    },
                    {},
                    Step::Look,
                    "Is the destination",
                    After::AsItWas},
        NotKeptCase{"TheDestinationByAHardLink",
                    [](const Dirs& d, platform::InputFile&, nrg::DestinationPlace& destination) {
                        fixture::WriteFile(d.staging.File("nerohdr1.tmp"), kEarlierCue);
                        std::filesystem::create_hard_link(d.staging.File("nerohdr1.tmp"), d.images.File("x.nrg"));
                        destination = {FactsOf(d.images.Path()), "x.nrg", FactsOf(d.images.File("x.nrg"))};
                    },
                    {},
                    Step::Look,
                    "Is the destination",
                    After::AsItWas},
        // The calls that fail: the system's reason.
        NotKeptCase{"AFirstReadThatFails", Holding(kEarlierCue), FaultOnCueStage(fixture::FileOperation::Read, EIO),
                    Step::Look, "Input/output error", After::AsItWas},
        NotKeptCase{"AMakingThatFails", Holding(kEarlierCue), FaultOnCueStage(fixture::FileOperation::Create, ENOSPC),
                    Step::Make, "No space left on device", After::AsItWas},
        NotKeptCase{"AWriteThatFails", Holding(kEarlierCue), FaultOnCueStage(fixture::FileOperation::Write, ENOSPC),
                    Step::Close, "No space left on device", After::Nothing},
        NotKeptCase{"ACloseThatFails", Holding(kEarlierCue), FaultOnCueStage(fixture::FileOperation::Close, EIO),
                    Step::Close, "Input/output error", After::Nothing}),
    [](const testing::TestParamInfo<NotKeptCase>& info) { return std::string(info.param.name); });

// Between the look and the making the name may come to hold something else: a file put
// there by another program of the user's, or one renamed over the earlier staging file.
// That is not what the look found, so it stays, and the staging file is not kept.
struct ChangedCase {
    const char* name;
    Bytes before;  // none: nothing at the look
};

class StageChangedAfterTheLook : public StagingTest, public testing::WithParamInterface<ChangedCase> {};

TEST_P(StageChangedAfterTheLook, IsLeftAsItIsNow) {
    const ChangedCase& c = GetParam();
    platform::InputFile source = OpenSource();
    const std::string stage = stagingDir_.File("nerohdr1.tmp");
    if (!c.before.empty()) {
        fixture::WriteFile(stage, c.before);
    }
    nrg::HeaderStages stages = nrg::CreateHeaderStages(source);
    ASSERT_TRUE(nrg::StagesNotKept(stages).empty());
    fixture::WriteFile(stagingDir_.File("planted"), kEarlierCue);
    std::filesystem::rename(stagingDir_.File("planted"), stage);
    const std::string planted = Describe(stage);

    const auto made = Lines(nrg::MakeStages(stages));
    Append(stages.cueStage, kCue);
    const auto closed = Lines(nrg::CloseStages(stages));

    EXPECT_EQ(made, std::vector<std::string>{"nerohdr1.tmp: File exists"});
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(Describe(stage), planted);
    EXPECT_EQ(stagingDir_.Names(), (std::vector<std::string>{"nerohdr1.tmp", "nerohdr2.tmp"}));
}

INSTANTIATE_TEST_SUITE_P(Staging, StageChangedAfterTheLook,
                         testing::Values(ChangedCase{"NothingAtTheLook", {}},
                                         ChangedCase{"AnEarlierStagingFileAtTheLook", kEarlierCue}),
                         [](const testing::TestParamInfo<ChangedCase>& info) { return std::string(info.param.name); });

}  // namespace
