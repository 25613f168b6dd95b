// The two staging files and the header appended after the track data: the stages in
// order, the end chunk and the footer that points at the first chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/fatal_error.h"
#include "nrg/staging.h"
#include "platform/process/console.h"
#include "support/in_process.h"

namespace {

using core::FatalKind;
using fixture::Bytes;
using fixture::Concat;
using fixture::FailureOf;
using fixture::IsFatal;
using fixture::Tag;

void Append(platform::OutputFile& file, const Bytes& bytes) {
    ASSERT_EQ(file.Write(bytes.data(), bytes.size()), 0) << file.Name();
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

TEST_F(StagingTest, NoTracksGiveSixteenBytes) {
    platform::InputFile source = OpenSource();
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create(Destination()), 0);
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    nrg::HeaderStages stages = nrg::CreateHeaderStages(source);
    nrg::InjectHeader(destination, stages);
    ASSERT_EQ(destination.Close(), 0);

    EXPECT_EQ(fixture::ReadFile(Destination()), Concat({Tag("END!"), {0, 0, 0, 0}, Tag("NERO"), {0, 0, 0, 0}}));
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), Bytes{});
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), Bytes{});
    EXPECT_EQ(console.Text(), "\nInjecting NRG header...\n");
}

TEST_F(StagingTest, StagesFollowTheDataAndTheFooterPointsAtTheFirstChunk) {
    platform::InputFile source = OpenSource();
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create(Destination()), 0);
    // Leftovers of an earlier run are emptied.
    fixture::WriteFile(stagingDir_.File("nerohdr1.tmp"), Bytes(100, 0xEE));
    fixture::WriteFile(stagingDir_.File("nerohdr2.tmp"), Bytes(100, 0xEE));
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    Bytes data(70001);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = fixture::PatternByte(0, static_cast<std::uint32_t>(i / 2352), static_cast<std::uint32_t>(i % 2352));
    }
    const Bytes cue = Concat({Tag("CUES"), Bytes(40, 0x11)});
    const Bytes dao = Concat({Tag("DAOI"), Bytes(60, 0x22), Tag("SINF"), Bytes(8, 0x33)});

    nrg::HeaderStages stages = nrg::CreateHeaderStages(source);
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), Bytes{});
    Append(destination, data);
    Append(stages.cueStage, cue);
    Append(stages.daoStage, dao);
    nrg::InjectHeader(destination, stages);
    ASSERT_EQ(destination.Close(), 0);

    // 70001 = 0x00011171
    EXPECT_EQ(fixture::ReadFile(Destination()),
              Concat({data, cue, dao, Tag("END!"), {0, 0, 0, 0}, Tag("NERO"), {0x00, 0x01, 0x11, 0x71}}));
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), cue);
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), dao);
    EXPECT_FALSE(imageDir_.Exists("nerohdr1.tmp"));
}

TEST_F(StagingTest, FirstStageThatCannotBeCreated) {
    platform::InputFile source = OpenSource();
    std::filesystem::create_directory(stagingDir_.File("nerohdr1.tmp"));

    const auto failure = FailureOf([&] { nrg::CreateHeaderStages(source); });

    EXPECT_TRUE(IsFatal(failure, FatalKind::DestinationFailed, "nerohdr1.tmp"));
    EXPECT_FALSE(stagingDir_.Exists("nerohdr2.tmp"));
}

TEST_F(StagingTest, SecondStageThatCannotBeCreatedLeavesTheFirstEmpty) {
    platform::InputFile source = OpenSource();
    fixture::WriteFile(stagingDir_.File("nerohdr1.tmp"), Bytes(10, 0xEE));
    std::filesystem::create_directory(stagingDir_.File("nerohdr2.tmp"));

    const auto failure = FailureOf([&] { nrg::CreateHeaderStages(source); });

    EXPECT_TRUE(IsFatal(failure, FatalKind::DestinationFailed, "nerohdr2.tmp"));
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), Bytes{});
}

// A source that happens to be a stage's name is never emptied.
TEST_F(StagingTest, ASourceNamedLikeAStageIsKept) {
    const Bytes image(300, 0x5A);
    platform::InputFile source = fixture::OpenBytes(stagingDir_, "nerohdr2.tmp", image);

    const auto failure = FailureOf([&] { nrg::CreateHeaderStages(source); });

    EXPECT_TRUE(IsFatal(failure, FatalKind::DestinationFailed, "nerohdr2.tmp"));
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), image);
}

// A run claims its stages until it ends, also once they are closed for the header to be
// read back: a second run in the same folder is refused and changes nothing of them.
TEST_F(StagingTest, StagesAreClaimedForTheWholeRun) {
    platform::InputFile source = OpenSource();
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);
    const Bytes cue = Concat({Tag("CUES"), Bytes(40, 0x11)});
    nrg::HeaderStages first = nrg::CreateHeaderStages(source);
    Append(first.cueStage, cue);

    for (const bool closed : {false, true}) {
        if (closed) {
            ASSERT_EQ(first.cueStage.Close(), 0);
            ASSERT_EQ(first.daoStage.Close(), 0);
        }
        const auto failure = FailureOf([&] { nrg::CreateHeaderStages(source); });

        ASSERT_TRUE(IsFatal(failure, FatalKind::DestinationFailed, "nerohdr1.tmp")) << closed;
        EXPECT_EQ(failure->SystemText(), "in use by another conversion");
        EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), closed ? cue : Bytes{});
    }
}

// A stage that another program puts a file in the place of while the run goes on is not
// read back into the header.
TEST_F(StagingTest, AStageReplacedDuringTheRunIsNotReadBack) {
    platform::InputFile source = OpenSource();
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create(Destination()), 0);
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);
    nrg::HeaderStages stages = nrg::CreateHeaderStages(source);
    fixture::WriteFile(stagingDir_.File("planted"), Concat({Tag("CUES"), Bytes(40, 0x66)}));
    std::filesystem::rename(stagingDir_.File("planted"), stagingDir_.File("nerohdr2.tmp"));

    const auto failure = FailureOf([&] { nrg::InjectHeader(destination, stages); });

    ASSERT_TRUE(IsFatal(failure, FatalKind::DestinationFailed, "nerohdr2.tmp"));
    EXPECT_EQ(failure->SystemText(), "Replaced during the conversion");
}

TEST_F(StagingTest, AFailedAppendNamesTheDestination) {
    std::error_code missing;
    if (!std::filesystem::exists("/dev/full", missing)) {
        GTEST_SKIP() << "no /dev/full here";
    }
    platform::InputFile source = OpenSource();
    platform::OutputFile destination;
    ASSERT_EQ(destination.Create("/dev/full"), 0);
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);
    nrg::HeaderStages stages = nrg::CreateHeaderStages(source);
    Append(stages.cueStage, Concat({Tag("CUES"), Bytes(40, 0x11)}));

    const auto failure = FailureOf([&] { nrg::InjectHeader(destination, stages); });

    EXPECT_TRUE(IsFatal(failure, FatalKind::DestinationFailed, "/dev/full"));
}

}  // namespace
