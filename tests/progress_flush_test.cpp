// The progress texts of a track's copy reach the console once per copy: on a terminal
// the counter moves after every copy, and on standard output all the texts one copy
// brings go out in one write rather than a system call each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "disc/image_info.h"
#include "platform/files/file.h"
#include "platform/process/console.h"
#include "support/bytes.h"
#include "support/cdi_builder.h"
#include "support/file_faults.h"
#include "support/scratch.h"
#include "support/transcript.h"
#include "transfer/progress.h"
#include "transfer/track_transfer.h"

namespace {

// What a terminal shows at each flush: the text written since the one before. A
// terminal buffers standard output by line, and the progress text has no line break:
// unless it is flushed as it is drawn, the user sees nothing until the track is done.
class FlushRecorder : public platform::ConsoleSink {
public:
    void Write(std::string_view text) override {
        pending_.append(text);
        ++writes_;
    }
    void Flush() override {
        flushed_.push_back(pending_);
        writesPerFlush_.push_back(writes_);
        pending_.clear();
        writes_ = 0;
    }

    const std::vector<std::string>& Flushed() const { return flushed_; }
    const std::vector<int>& WritesPerFlush() const { return writesPerFlush_; }

private:
    std::string pending_;
    int writes_ = 0;
    std::vector<std::string> flushed_;
    std::vector<int> writesPerFlush_;
};

// A first-session audio track of three copies (2400, 2400 and 151 sectors), its texts
// due 16, 16 and 1 at a time, copied through the output file's buffer, so that the
// copies are those whatever file system the scratch folder is on.
class ThreeCopies : public testing::Test {
protected:
    ThreeCopies() {
        fixture::ImageLayout layout;
        layout.sessions = {{{fixture::Track(0, 2, 150, kSectors)}}};
        built_ = fixture::BuildCdi(layout);
        fixture::WriteFile(dir_.File("image.cdi"), built_.bytes);
        track_.storedSectorSize = 2352;
        track_.writtenSectorSize = 2352;
        track_.pregapLength = 150;
        track_.trackLength = kSectors;
        track_.totalLength = 150 + kSectors;
        session_.sessionNumber = 1;
        image_.imageSize = static_cast<std::int64_t>(built_.bytes.size());
    }

    void Copy() {
        platform::InputFile source;
        platform::OutputFile destination;
        ASSERT_EQ(source.Open(dir_.File("image.cdi")), 0);
        ASSERT_EQ(destination.Create(dir_.File("out.nrg")), 0);
        const auto dataOffset = static_cast<std::int64_t>(built_.trackDataOffsets[0]);
        transfer::CopyPregap(source, destination, track_, session_, dataOffset);
        transfer::CopyTrackProper(source, destination, track_, session_, dataOffset, image_);
        ASSERT_EQ(destination.Close(), 0);
    }

    // The texts a copy of one sector at a time prints, cut where each copy ends.
    std::vector<std::string> TextsOfEachCopy() const {
        const auto trackStart = static_cast<std::int64_t>(built_.trackDataOffsets[0] + 150 * 2352);
        std::string texts = fixture::SectorBySectorTranscript(kSectors, trackStart, 2352, image_.imageSize);
        texts = texts.substr(1, texts.size() - 1 - fixture::kErase.size());  // the line break, the erase
        const std::size_t text = fixture::Progress(10, 10).size();
        EXPECT_EQ(texts.size(), 33 * text);
        return {texts.substr(0, 16 * text), texts.substr(16 * text, 16 * text), texts.substr(32 * text)};
    }

    static constexpr std::uint32_t kSectors = 2 * 2400 + 151;
    const fixture::FaultyFiles buffered_{fixture::CopyWay::Buffered};
    fixture::ScratchDir dir_;
    fixture::BuiltImage built_;
    disc::TrackInfo track_;
    disc::SessionInfo session_;
    disc::ImageInfo image_;
};

TEST_F(ThreeCopies, OnATerminalTheCounterMovesAfterEveryCopy) {
    FlushRecorder terminal;
    {
        platform::ScopedConsoleSink scope(terminal);
        Copy();
    }
    std::vector<std::string> expected = TextsOfEachCopy();
    expected.push_back(fixture::kErase);
    EXPECT_EQ(terminal.Flushed(), expected);
    // The texts of one copy come in one piece.
    ASSERT_EQ(terminal.WritesPerFlush().size(), 4u);
    EXPECT_EQ(std::vector<int>(terminal.WritesPerFlush().begin(), terminal.WritesPerFlush().begin() + 3),
              (std::vector<int>{1, 1, 1}));
}

// Standard output sent to a file while it lives; what stdio holds is flushed first both
// ways, so nothing lands on the wrong side.
class StandardOutputTo {
public:
    explicit StandardOutputTo(const std::string& path) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok_ = saved_ >= 0 && file >= 0 && ::dup2(file, STDOUT_FILENO) == STDOUT_FILENO;
        if (file >= 0) {
            ::close(file);
        }
    }
    ~StandardOutputTo() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }
    StandardOutputTo(const StandardOutputTo&) = delete;
    StandardOutputTo& operator=(const StandardOutputTo&) = delete;

    bool Ok() const { return ok_; }

private:
    int saved_ = -1;
    bool ok_ = false;
};

std::vector<std::string> writtenAtOnce;

void CountingWrite(std::string_view text) {
    writtenAtOnce.emplace_back(text);
}

TEST_F(ThreeCopies, OnStandardOutputTheTextsOfOneCopyGoOutInOneWrite) {
    writtenAtOnce.clear();
    {
        const StandardOutputTo file(dir_.File("stdout.txt"));
        ASSERT_TRUE(file.Ok());
        const platform::ScopedOutputWrite counting(CountingWrite);
        Copy();
    }
    EXPECT_EQ(writtenAtOnce, TextsOfEachCopy());
    // The erase went through stdio, as the other lines do.
    EXPECT_EQ(fixture::ReadFile(dir_.File("stdout.txt")),
              fixture::Bytes(fixture::kErase.begin(), fixture::kErase.end()));
}

// A track that shares the source's blocks brings all its texts after one copy: they go
// out in whole texts, 64 KiB at most at a time, so that they take no more memory than
// that however long the track is.
TEST(ProgressTexts, ManyGoOutInWritesOf64KiBAtMost) {
    writtenAtOnce.clear();
    std::string expected;
    {
        const platform::ScopedOutputWrite counting(CountingWrite);
        transfer::ProgressTexts texts;
        for (unsigned i = 0; i < 2000; ++i) {
            texts.Add(i % 100, i % 99);
            expected += fixture::Progress(i % 100, i % 99);
        }
        texts.Print();
    }
    const std::size_t text = fixture::Progress(10, 10).size();
    const std::size_t perWrite = (64u << 10) / text;
    EXPECT_EQ(writtenAtOnce,
              (std::vector<std::string>{expected.substr(0, perWrite * text), expected.substr(perWrite * text)}));
}

// The real write: what stdio holds comes first, then the whole text, however much
// larger than stdio's buffer (a shared track brings thousands of texts at once).
TEST(PrintAtOnce, PutsTheTextBehindWhatStdioHolds) {
    fixture::ScratchDir dir;
    std::string large;
    for (int i = 0; large.size() < 300000; ++i) {
        large += fixture::Progress(static_cast<unsigned>(i % 100), static_cast<unsigned>(i % 97));
    }
    {
        const StandardOutputTo file(dir.File("stdout.txt"));
        ASSERT_TRUE(file.Ok());
        platform::PrintText("Saving  Track:  1\n");
        platform::PrintAtOnce(large);
        platform::PrintText(fixture::kErase);
    }
    const std::string expected = "Saving  Track:  1\n" + large + fixture::kErase;
    EXPECT_EQ(fixture::ReadFile(dir.File("stdout.txt")), fixture::Bytes(expected.begin(), expected.end()));
}

}  // namespace
