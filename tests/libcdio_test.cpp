// Reads single-session outputs back with an NRG reader written elsewhere: libcdio's
// cd-info and cd-read (Debian's libcdio-utils).
//
// libcdio 2.1 has quirks of its own, and the tool does not bend to them:
// - With a "CUES" chunk present it builds its track list from the cue entries alone.
//   It takes each entry's address as a plain big-endian sector number instead of
//   minutes, seconds and frames, counts a track's sectors from its index 1 entry in the
//   same way (twice 0x200, so 1024 sectors, for any track whose pregap ends at 00:02:00),
//   and places track sector n at (n + 150) sectors from the start of the file. For one
//   track with a 150-sector pregap at the start of the data area that happens to be the
//   right place for audio (read as 2352-byte frames) and for Mode2 in 2336-byte sectors,
//   so those are the tracks whose data is compared here; its lead-out and its track types
//   are not checked.
// - "DAOI" only sets the disc mode, from the first entry's mode code, which makes the
//   code of a data track visible: Mode1/2048 reads as "CD-DATA (Mode 1)" only with its
//   own code 0.
// - It refuses a file that holds both "CUES" and "ETNF" (an assertion stops cd-info), so
//   no image of more than one session can be read back with it.
// - It knows no code of the sectors with subchannel (0x0F, 0x10, 0x11 for Mode1, audio
//   and Mode2 in 2448 bytes): it warns "Unknown track format", lists the disc mode as
//   "No information" and reads such a track in 2352-byte frames, so the images of read
//   modes 3 and 4 are not read back with it.
// - Of what makes an audio CD one it shows the copy-permitted flag (from the high nibble
//   of each track's cue entries) and the catalogue number (from the head of "DAOI").
//   It lists every track of a "CUES" chunk as XA, not audio, so its columns for four
//   channels and pre-emphasis stay empty; it reads neither the ISRCs of "DAOI" nor the
//   "CDTX" chunk, so the ISRCs and the CD-Text are not checked here (audio_cd_test.cpp
//   reads them back from the chunks).
// - It stops on an image whose header chunks pass 4096 bytes: some 88 tracks, or fewer
//   with large CD-Text.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cd_text_builder.h"
#include "support/cdi_builder.h"
#include "support/scratch.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using namespace fixture;

std::optional<std::string> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

struct ReadBackCase {
    const char* name;
    std::uint32_t mode;
    std::uint32_t sizeCode;
    std::uint32_t sectorSize;
    std::uint32_t trackLength;
    std::string discMode;  // as cd-info lists it
    // cd-read's mode for the track's data, its bytes per sector and where in a stored
    // sector they begin; empty where libcdio does not find the data (see above).
    std::string readMode;
    std::uint32_t readBytes;
    std::uint32_t readFrom;
};

void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << c.name;
}

class LibcdioReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P(LibcdioReadBack, FindsTheTrackData) {
    const std::optional<std::string> cdInfo = FindProgram("cd-info");
    const std::optional<std::string> cdRead = FindProgram("cd-read");
    if (!cdInfo || !cdRead) {
        GTEST_SKIP() << "cd-info and cd-read (libcdio-utils) are not installed";
    }
    const ReadBackCase& c = GetParam();
    constexpr std::uint32_t kPregap = 150;
    ScratchDir dir;
    const BuiltImage cdi = BuildCdi(Image(kVersion3, {{{Track(c.mode, c.sizeCode, kPregap, c.trackLength)}}}));
    WriteFile(dir.File("disc.cdi"), cdi.bytes);
    ASSERT_EQ(RunQuillon({"disc.cdi"}, dir.Path()).status, 0);

    const RunResult info =
        RunProgram(*cdInfo, {"--no-header", "--no-device-info", "--no-cddb", "--no-analyze", "disc.nrg"}, dir.Path());
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("Disc mode is listed as: " + c.discMode + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("CD-ROM Track List (1 - 1)\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\n  1: 00:02:00  000000 "), std::string::npos) << info.out;

    if (c.readMode.empty()) return;
    const RunResult read = RunProgram(*cdRead,
                                      {"--no-header", "-N", "disc.nrg", "-m", c.readMode, "-s", "0", "-n",
                                       std::to_string(c.trackLength), "-o", "read.bin"},
                                      dir.Path());
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    const Bytes got = ReadFile(dir.File("read.bin"));
    ASSERT_EQ(got.size(), std::uint64_t{c.trackLength} * c.readBytes);
    for (std::uint32_t sector = 0; sector < c.trackLength; ++sector) {
        const std::uint64_t stored = std::uint64_t{kPregap + sector} * c.sectorSize + c.readFrom;
        ASSERT_TRUE(Slice(got, std::uint64_t{sector} * c.readBytes, c.readBytes) ==
                    Slice(cdi.bytes, stored, c.readBytes))
            << "track sector " << sector;
    }
}

INSTANTIATE_TEST_SUITE_P(Libcdio, LibcdioReadBack,
                         testing::Values(ReadBackCase{"Audio", 0, 2, 2352, 600, "CD-DA", "audio", 2352, 0},
                                         // Form 1 user data: 2048 bytes after the 8-byte subheader.
                                         ReadBackCase{"Mode2Of2336", 2, 1, 2336, 300, "CD DATA (Mode 2)", "m2f1", 2048,
                                                      8},
                                         ReadBackCase{"Mode1Of2048", 1, 0, 2048, 300, "CD-DATA (Mode 1)", "", 0, 0}),
                         [](const testing::TestParamInfo<ReadBackCase>& info) { return std::string(info.param.name); });

// An audio CD of two tracks, copy permitted on the first only, with its catalogue number
// and CD-Text, as cd-info lists it.
TEST(Libcdio, ShowsTheCopyFlagAndTheCatalogueNumberOfAnAudioCd) {
    const std::optional<std::string> cdInfo = FindProgram("cd-info");
    if (!cdInfo) {
        GTEST_SKIP() << "cd-info (libcdio-utils) is not installed";
    }
    TrackLayout copied = Track(0, 2, 150, 300);
    copied.control = 0x2;
    copied.isrc = "QZXY02700001";
    copied.isrcValid = 1;
    TrackLayout kept = Track(0, 2, 150, 300);
    kept.control = 0x1;
    ImageLayout layout = Image(kVersion35, {{{copied, kept}}});
    layout.mcn = "0123456789012";
    layout.mcnValid = 1;
    CdTextContent text;
    text.album = "Album";
    text.titles = {"One", "Two"};
    text.performers = {"A", "B"};
    layout.cdText = EncodeCdText(text);
    ScratchDir dir;
    WriteFile(dir.File("disc.cdi"), BuildCdi(layout).bytes);
    ASSERT_EQ(RunQuillon({"disc.cdi"}, dir.Path()).status, 0);

    const RunResult info =
        RunProgram(*cdInfo, {"--no-header", "--no-device-info", "--no-cddb", "--no-analyze", "disc.nrg"}, dir.Path());

    ASSERT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("\n  1: 00:02:00  000000 XA     true   yes  \n"), std::string::npos) << info.out;
    // Its own address for the second track, by its quirk; its copy flag is cleared.
    EXPECT_NE(info.out.find("\n  2: 00:22:36  001536 XA     true   no   \n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Media Catalog Number (MCN): 0123456789012\n"), std::string::npos) << info.out;
}

}  // namespace
