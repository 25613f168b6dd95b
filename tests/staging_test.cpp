// The NRG layout and the two header stages: the chunks in their order behind the track
// data, the end chunk and the footer that points at the first chunk; the stages
// created, recorded in their staging files and appended from memory, whatever another
// program does to those files meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/fatal_error.h"
#include "disc/image_info.h"
#include "nrg/layout.h"
#include "nrg/staging.h"
#include "platform/process/console.h"
#include "support/bytes.h"
#include "support/in_process.h"

namespace {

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

    nrg::Layout layout(destination, source);
    layout.Finish();
    ASSERT_EQ(destination.Close(), 0);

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
    fixture::WriteFile(stagingDir_.File("nerohdr1.tmp"), Bytes(100, 0xEE));
    fixture::WriteFile(stagingDir_.File("nerohdr2.tmp"), Bytes(100, 0xEE));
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

    nrg::Layout layout(destination, source);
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
    Append(stages.cueStage, cue);
    Append(stages.daoStage, dao);
    fixture::WriteFile(stagingDir_.File("nerohdr1.tmp"), Concat({Tag("CUES"), Bytes(40, 0x66)}));
    fixture::WriteFile(stagingDir_.File("planted"), Concat({Tag("DAOI"), Bytes(50, 0x66)}));
    std::filesystem::rename(stagingDir_.File("planted"), stagingDir_.File("nerohdr2.tmp"));
    nrg::CloseStages(stages);
    nrg::AppendStage(destination, stages.daoStage);
    nrg::AppendStage(destination, stages.cueStage);
    ASSERT_EQ(destination.Close(), 0);

    EXPECT_EQ(fixture::ReadFile(Destination()), Concat({dao, cue}));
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

// A second run in the same folder puts staging files of its own in place of the first
// run's, which goes on writing its own and keeps its own chunks; the names hold the
// second run's.
TEST_F(StagingTest, TwoRunsInOneFolderKeepTheirOwnChunks) {
    platform::InputFile source = OpenSource();
    const Bytes firstCue = Concat({Tag("CUES"), Bytes(40, 0x11)});
    const Bytes secondCue = Concat({Tag("CUES"), Bytes(24, 0x22)});

    nrg::HeaderStages first = nrg::CreateHeaderStages(source);
    Append(first.cueStage, Slice(firstCue, 0, 20));
    nrg::HeaderStages second = nrg::CreateHeaderStages(source);
    Append(first.cueStage, Slice(firstCue, 20, firstCue.size() - 20));
    Append(second.cueStage, secondCue);
    nrg::CloseStages(first);
    nrg::CloseStages(second);

    EXPECT_EQ(Bytes(first.cueStage.Chunks().begin(), first.cueStage.Chunks().end()), firstCue);
    EXPECT_EQ(Bytes(second.cueStage.Chunks().begin(), second.cueStage.Chunks().end()), secondCue);
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr1.tmp")), secondCue);
    EXPECT_EQ(fixture::ReadFile(stagingDir_.File("nerohdr2.tmp")), Bytes{});
}

}  // namespace
