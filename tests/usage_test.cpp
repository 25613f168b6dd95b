// "--help" and "--version" are the two options, and only as the one argument for which
// no file exists: a user who names an image "--help" still gets it converted.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/scratch.h"
#include "support/transcript.h"

#ifndef QUILLON_VERSION
#error "the build gives the project's version as QUILLON_VERSION"
#endif

namespace {

QUILLON_PRINT_CASES_BY(label)

using fixture::RunResult;
using fixture::ScratchDir;

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void WriteImage(const std::string& path) {
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 150, 200)}}};
    fixture::WriteFile(path, fixture::BuildCdi(layout).bytes);
}

struct OptionCase {
    const char* label;
    std::vector<std::string> arguments;
    bool usage;  // the usage, else the version line
};

class OptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, AnswersOnStandardOutputAndTouchesNothing) {
    const OptionCase& c = GetParam();
    ScratchDir dir;

    const RunResult run = fixture::RunQuillon(c.arguments, dir.Path());

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    if (c.usage) {
        EXPECT_EQ(run.out.rfind("Usage: quillon [SOURCE [DESTINATION]]\n", 0), 0u) << run.out;
        for (const char* piece : {".nrg", "nerohdr1.tmp", "nerohdr2.tmp", "Exit status", "quillon(1)"}) {
            EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
        }
        EXPECT_TRUE(run.out.ends_with("\n"));
    } else {
        // The version number, and the banner that names the same release in every
        // transcript (printed there with an empty line after it).
        const std::string banner = fixture::kBanner.substr(0, fixture::kBanner.size() - 1);
        EXPECT_EQ(run.out, "quillon " QUILLON_VERSION "\nTranscript banner: " + banner);
    }
    EXPECT_TRUE(Listing(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest,
                         testing::Values(OptionCase{"Help", {"--help"}, true}, OptionCase{"H", {"-h"}, true},
                                         OptionCase{"Version", {"--version"}, false}, OptionCase{"V", {"-V"}, false}),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param.label; });

TEST(OptionTest, ShortAndLongFormsSayTheSame) {
    ScratchDir dir;
    EXPECT_EQ(fixture::RunQuillon({"-h"}, dir.Path()).out, fixture::RunQuillon({"--help"}, dir.Path()).out);
    EXPECT_EQ(fixture::RunQuillon({"-V"}, dir.Path()).out, fixture::RunQuillon({"--version"}, dir.Path()).out);
}

// Arguments that look like options but are file names: the tool converts them, or fails
// to find them, exactly as it does any other name.
struct FileNameCase {
    const char* label;
    std::vector<std::string> arguments;
    // The image in the folder is the first argument with this ending ("" or ".cdi");
    // without one, nothing of that name is there.
    const char* imageEnding;
};

class OptionLikeNameTest : public testing::TestWithParam<FileNameCase> {};

TEST_P(OptionLikeNameTest, IsAFileName) {
    const FileNameCase& c = GetParam();
    const std::string& name = c.arguments.front();
    // The same run in another folder with the plain name "disc" in its place.
    ScratchDir reference;
    std::vector<std::string> referenceArguments = c.arguments;
    referenceArguments.front() = "disc";
    ScratchDir dir;
    if (c.imageEnding != nullptr) {
        WriteImage(dir.File(name + c.imageEnding));
        WriteImage(reference.File(std::string("disc") + c.imageEnding));
    }

    const RunResult run = fixture::RunQuillon(c.arguments, dir.Path());
    const RunResult expected = fixture::RunQuillon(referenceArguments, reference.Path());

    // The transcript holds no "disc" but the name's.
    std::string expectedOut = expected.out;
    for (std::size_t at = 0; (at = expectedOut.find("disc", at)) != std::string::npos; at += name.size()) {
        expectedOut.replace(at, 4, name);
    }
    EXPECT_EQ(run.out.rfind(fixture::kBanner + fixture::Searching(name), 0), 0u) << run.out;
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_EQ(run.err, expected.err);
    EXPECT_EQ(run.status, expected.status);
    if (c.imageEnding != nullptr) {
        EXPECT_EQ(run.status, 0);
        ASSERT_TRUE(dir.Exists(name + ".nrg"));
        EXPECT_EQ(fixture::ReadFile(dir.File(name + ".nrg")), fixture::ReadFile(reference.File("disc.nrg")));
    } else {
        EXPECT_EQ(run.status, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OptionLikeNameTest,
    testing::Values(
        // An image called by the option's name, or by the name with ".cdi", is converted.
        FileNameCase{"ImageCalledHelp", {"--help"}, ""}, FileNameCase{"ImageCalledVersionCdi", {"--version"}, ".cdi"},
        FileNameCase{"ImageCalledH", {"-h"}, ""}, FileNameCase{"ImageCalledVCdi", {"-V"}, ".cdi"},
        // With a second argument, the first is a file name whatever it looks like.
        FileNameCase{"HelpWithADestination", {"--help", "out"}, nullptr},
        // No other option: these are names of missing files.
        FileNameCase{"Usage", {"--usage"}, nullptr}, FileNameCase{"UpperCaseHelp", {"--HELP"}, nullptr},
        FileNameCase{"SingleDashHelp", {"-help"}, nullptr}, FileNameCase{"LowerCaseV", {"-v"}, nullptr}),
    [](const testing::TestParamInfo<FileNameCase>& info) { return info.param.label; });

}  // namespace
