// What a new user's first runs meet: the names typed on the command line, and the files
// that are no image. Each row is the arguments, in a folder that holds one of each kind
// of file, and the file the image lands in or the message the run ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/scratch.h"
#include "support/transcript.h"

namespace {

QUILLON_PRINT_CASES_BY(label)

using fixture::Bytes;
using fixture::RunResult;
using fixture::ScratchDir;

// Large enough that its first 100 KB end inside the track data.
Bytes GoodImage() {
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 150, 200)}}};
    return fixture::BuildCdi(layout).bytes;
}

Bytes WithVersionWord(Bytes image, std::uint32_t word) {
    const std::size_t at = image.size() - 8;
    for (int i = 0; i < 4; ++i) {
        image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    return image;
}

Bytes Cut(Bytes image, std::size_t missing) {
    image.resize(image.size() - missing);
    return image;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The same bytes on every run, with nothing of an image in them.
Bytes Noise(std::size_t count) {
    Bytes bytes(count);
    std::uint32_t state = 20;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// The folder every run starts in: a good image at the top and one in a folder, an empty
// folder, a link to a device, a FIFO, a folder under a source's retried name, and files
// that are not images or no longer whole ones.
void Furnish(const ScratchDir& dir) {
    const Bytes good = GoodImage();
    fixture::WriteFile(dir.File("disc.cdi"), good);
    std::filesystem::create_directory(dir.File("dir"));
    fixture::WriteFile(dir.File("dir/game.CDI"), good);
    std::filesystem::create_directory(dir.File("out"));
    std::filesystem::create_directory(dir.File("locked.cdi"));
    std::filesystem::create_symlink("/dev/null", dir.File("device"));
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0) << std::strerror(errno);

    fixture::WriteFile(dir.File("notes.cdi"), Text("A list of the discs to burn:\n- the game\n- the soundtrack\n"));
    fixture::WriteFile(dir.File("noise.cdi"), Noise(4096));
    fixture::WriteFile(dir.File("head.cdi"), Bytes(good.begin(), good.begin() + 100'000));
    fixture::WriteFile(dir.File("short1.cdi"), Cut(good, 1));
    fixture::WriteFile(dir.File("short9.cdi"), Cut(good, 9));
    fixture::WriteFile(dir.File("short50000.cdi"), Cut(good, 50'000));
    Bytes longer = good;
    for (const char c : {'\r', '\n', '\r', '\n'}) {
        longer.push_back(static_cast<std::uint8_t>(c));
    }
    fixture::WriteFile(dir.File("longer.cdi"), longer);
    // The v3 word with its bytes the other way round.
    fixture::WriteFile(dir.File("swapped.cdi"), WithVersionWord(good, 0x05000080));
    // DiscJuggler's form, of versions this tool does not read or not in this layout.
    fixture::WriteFile(dir.File("future.cdi"), WithVersionWord(good, 0x80000007));
    fixture::WriteFile(dir.File("not35.cdi"), WithVersionWord(good, fixture::kVersion35));
}

// Every file under the folder, links not followed, with what it holds ("" for anything
// but a regular file).
std::map<std::string, Bytes> Contents(const ScratchDir& dir) {
    std::map<std::string, Bytes> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        const std::string name = std::filesystem::relative(entry.path(), dir.Path()).string();
        contents[name] = entry.is_regular_file() && !entry.is_symlink() ? fixture::ReadFile(entry.path()) : Bytes{};
    }
    return contents;
}

struct ArgumentCase {
    const char* label;
    std::vector<std::string> arguments;
    // Where the image lands, and the image of the one-argument run of the same source it
    // must equal; nullptr when no file of the folder takes it.
    const char* written;
    const char* sameAs;
    // Standard output; "" for the one-argument run's transcript.
    std::string out;
    // Standard error; "" for a completed run.
    std::string err;
};

const std::string kOpened = fixture::kBanner + fixture::Searching("disc.cdi") + fixture::kOpening;
const std::string kNotDiscJuggler = "Bad format: Not a DiscJuggler image, or an incomplete copy of one\n";
const std::string kUnsupportedVersion = "Unsupported image version\n";

std::string Opened(const std::string& source) {
    return fixture::kBanner + fixture::Searching(source) + fixture::kOpening;
}

std::string Missing(const std::string& source, const std::string& named) {
    return fixture::kBanner + fixture::Searching(source) + fixture::Retrying(source + ".cdi") +
           fixture::ConsoleLine(named, "No such file or directory");
}

// The one file outside the folder that the old naming wrote (as root), and must not.
constexpr const char* kBesideTheDevice = "/dev/null.nrg";

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

class Arguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, WriteWhereTheyNameOrSayWhy) {
    const ArgumentCase& c = GetParam();
    ScratchDir dir;
    Furnish(dir);
    const std::map<std::string, Bytes> before = Contents(dir);
    const bool besideTheDevice = Exists(kBesideTheDevice);

    const RunResult run = fixture::RunQuillon(c.arguments, dir.Path());

    if (!besideTheDevice && Exists(kBesideTheDevice)) {
        std::filesystem::remove(kBesideTheDevice);
        ADD_FAILURE() << "wrote " << kBesideTheDevice;
    }
    std::map<std::string, Bytes> expected = before;
    if (c.err.empty()) {
        ScratchDir reference;
        Furnish(reference);
        const RunResult oneArgument = fixture::RunQuillon({c.arguments.front()}, reference.Path());
        ASSERT_EQ(oneArgument.status, 0) << oneArgument.err;
        EXPECT_EQ(run.out, c.out.empty() ? oneArgument.out : c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        expected[fixture::kCueStage] = fixture::ReadFile(reference.File(fixture::kCueStage));
        expected[fixture::kDaoStage] = fixture::ReadFile(reference.File(fixture::kDaoStage));
        if (c.written != nullptr) {
            expected[c.written] = fixture::ReadFile(reference.File(c.sameAs));
        }
    } else {
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
    }
    const std::map<std::string, Bytes> after = Contents(dir);
    EXPECT_TRUE(after == expected) << "the files of the folder are not the expected ones";
    for (const auto& [name, bytes] : after) {
        EXPECT_TRUE(expected.contains(name)) << "made " << name;
    }
    for (const auto& [name, bytes] : expected) {
        EXPECT_TRUE(after.contains(name)) << "no " << name;
    }
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("device")), "/dev/null");
}

const std::string kFifoRefused = kOpened + fixture::VersionLine(3) + fixture::kAnalyzing + fixture::SessionsFound(1) +
                                 fixture::kCreating + fixture::ConsoleLine("fifo", std::strerror(ENXIO));

INSTANTIATE_TEST_SUITE_P(
    FirstRuns, Arguments,
    testing::Values(
        // A folder by its form: the source's one-argument name inside it.
        ArgumentCase{"FolderWithSeparator", {"disc.cdi", "out/"}, "out/disc.nrg", "disc.nrg", "", ""},
        ArgumentCase{"SourceInAFolder", {"dir/game.CDI", "out/"}, "out/game.nrg", "dir/game.nrg", "", ""},
        ArgumentCase{"CurrentFolder", {"disc.cdi", "."}, "disc.nrg", "disc.nrg", "", ""},
        ArgumentCase{"FolderItself", {"disc.cdi", "out/."}, "out/disc.nrg", "disc.nrg", "", ""},
        ArgumentCase{"ParentFolder", {"dir/game.CDI", "out/.."}, "game.nrg", "dir/game.nrg", "", ""},
        // The name as given, before the retry found the image.
        ArgumentCase{"RetriedSource", {"disc", "out/"}, "out/disc.nrg", "disc.nrg", "", ""},
        // An existing folder named without the separator keeps the rule of any name.
        ArgumentCase{"FolderWithoutSeparator", {"disc.cdi", "out"}, "out.nrg", "disc.nrg", "", ""},
        // A device or a FIFO is written to as it is.
        ArgumentCase{"Device", {"disc.cdi", "/dev/null"}, nullptr, nullptr, "", ""},
        ArgumentCase{"LinkToADevice", {"disc.cdi", "device"}, nullptr, nullptr, "", ""},
        ArgumentCase{"FifoWithoutAReader",
                     {"disc.cdi", "fifo"},
                     nullptr,
                     nullptr,
                     kFifoRefused,
                     "Could not save destination image\n"},
        // An empty destination names nothing: refused before anything is written.
        ArgumentCase{"EmptyDestination",
                     {"disc.cdi", ""},
                     nullptr,
                     nullptr,
                     fixture::kBanner,
                     "Empty destination name\n\nName the image to write, or leave the second argument out\n"},
        // When the retry finds nothing either, the report names the source as typed; a
        // retry that fails otherwise names the file it tried.
        ArgumentCase{"MissingWithEnding",
                     {"nosuch.cdi"},
                     nullptr,
                     nullptr,
                     Missing("nosuch.cdi", "nosuch.cdi"),
                     fixture::kSourceNotFound},
        ArgumentCase{"MissingWithoutEnding",
                     {"nosuch", "out/"},
                     nullptr,
                     nullptr,
                     Missing("nosuch", "nosuch"),
                     fixture::kSourceNotFound},
        ArgumentCase{"RetryFindsAFolder",
                     {"locked"},
                     nullptr,
                     nullptr,
                     fixture::kBanner + fixture::Searching("locked") + fixture::Retrying("locked.cdi") +
                         fixture::ConsoleLine("locked.cdi", "Is a directory"),
                     fixture::kCouldNotOpenImage},
        // Files whose last 8 bytes are no DiscJuggler trailer.
        ArgumentCase{"TextFile", {"notes.cdi"}, nullptr, nullptr, Opened("notes.cdi"), kNotDiscJuggler},
        ArgumentCase{"RandomBytes", {"noise.cdi"}, nullptr, nullptr, Opened("noise.cdi"), kNotDiscJuggler},
        ArgumentCase{"First100KB", {"head.cdi"}, nullptr, nullptr, Opened("head.cdi"), kNotDiscJuggler},
        ArgumentCase{"LastByteMissing", {"short1.cdi"}, nullptr, nullptr, Opened("short1.cdi"), kNotDiscJuggler},
        ArgumentCase{"TrailerAndAByteMissing", {"short9.cdi"}, nullptr, nullptr, Opened("short9.cdi"), kNotDiscJuggler},
        ArgumentCase{
            "Last50000BytesMissing", {"short50000.cdi"}, nullptr, nullptr, Opened("short50000.cdi"), kNotDiscJuggler},
        ArgumentCase{"FourBytesAppended", {"longer.cdi"}, nullptr, nullptr, Opened("longer.cdi"), kNotDiscJuggler},
        ArgumentCase{"VersionWordSwapped", {"swapped.cdi"}, nullptr, nullptr, Opened("swapped.cdi"), kNotDiscJuggler},
        // DiscJuggler's own form of word still means a version that is not read.
        ArgumentCase{"LaterVersion", {"future.cdi"}, nullptr, nullptr, Opened("future.cdi"), kUnsupportedVersion},
        ArgumentCase{
            "Version35WordOnAnotherLayout", {"not35.cdi"}, nullptr, nullptr, Opened("not35.cdi"), kUnsupportedVersion}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.label; });

}  // namespace
