// Started without arguments, the tool asks for both names: in zenity's dialogs in a
// graphical session, on the terminal otherwise, and not at all without either.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/scratch.h"

namespace {

QUILLON_PRINT_CASES_BY(label)

using fixture::RunResult;
using fixture::ScratchDir;

constexpr const char* kBanner = "Quillon/DAO 0.9 beta3\n\n";
constexpr const char* kCancelled = "Exit requested by user";

void WriteSample(const std::string& path) {
    fixture::ImageLayout layout;
    fixture::TrackLayout audio;
    audio.trackLength = 200;
    fixture::TrackLayout data;
    data.mode = 2;
    data.sectorSizeCode = 1;
    data.trackLength = 120;
    layout.sessions = {{{audio, data}}};
    fixture::WriteFile(path, fixture::BuildCdi(layout).bytes);
}

// What the tool does with the same files named on the command line.
struct Reference {
    ScratchDir dir;
    RunResult run;
};

void ConvertWithArguments(Reference& reference, const std::string& destinationArgument) {
    WriteSample(reference.dir.File("sample.cdi"));
    reference.run = fixture::RunQuillon({"sample.cdi", destinationArgument}, reference.dir.Path());
    ASSERT_EQ(reference.run.status, 0) << reference.run.err;
}

// The destination (`referenceDestination` in the reference run) and both staging files
// hold the same bytes as the reference run's.
void ExpectSameOutputs(const ScratchDir& dir, const std::string& destination, const ScratchDir& reference,
                       const std::string& referenceDestination) {
    const std::pair<std::string, std::string> files[] = {
        {destination, referenceDestination}, {"nerohdr1.tmp", "nerohdr1.tmp"}, {"nerohdr2.tmp", "nerohdr2.tmp"}};
    for (const auto& [name, referenceName] : files) {
        ASSERT_TRUE(dir.Exists(name)) << name;
        EXPECT_EQ(fixture::ReadFile(dir.File(name)), fixture::ReadFile(reference.File(referenceName))) << name;
    }
}

// Runs the tool with a pseudo-terminal as its standard input, output and error, and
// `typed` typed ahead. Echo is off and output processing too, so what comes back is the
// program's own bytes; a 0x04 at the start of a line is the end of input.
RunResult RunOnTerminal(const std::string& workDir, const std::string& typed) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return {};
    }
    termios settings{};
    ::tcgetattr(slave, &settings);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &settings);

    const std::string program = fixture::QuillonPath();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        if (::login_tty(slave) != 0 || ::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    if (::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        ADD_FAILURE() << "could not type ahead";
    }
    RunResult result;
    char piece[4096];
    for (;;) {
        const ssize_t got = ::read(master, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // EIO once the program has closed its side.
        if (got <= 0) {
            break;
        }
        result.out.append(piece, static_cast<std::size_t>(got));
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// ------------------------------------------------------------------ on a terminal

struct TerminalCase {
    const char* label;
    const char* typed;
    const char* prompts;      // what the prompts print before the conversion begins
    const char* destination;  // the file the conversion writes
    // The same destination on the command line, where ".nrg" is always added here.
    const char* destinationArgument;
};

class TerminalChoiceTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalChoiceTest, ConvertsTheChosenFiles) {
    const TerminalCase& c = GetParam();
    Reference reference;
    ConvertWithArguments(reference, c.destinationArgument);
    ScratchDir dir;
    WriteSample(dir.File("sample.cdi"));

    const RunResult run = RunOnTerminal(dir.Path(), c.typed);

    EXPECT_EQ(run.status, 0);
    // Everything after the prompts is the transcript of the same conversion started with
    // both names: the banner comes first, before any question.
    EXPECT_EQ(run.out, kBanner + std::string(c.prompts) + reference.run.out.substr(std::string(kBanner).size()));
    ExpectSameOutputs(dir, c.destination, reference.dir, std::string(c.destinationArgument) + ".nrg");
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, TerminalChoiceTest,
    testing::Values(
        // A source that does not exist is asked for again; an empty destination takes the
        // dialog's initial name; a name without extension gets the default one.
        TerminalCase{"RetriedSourceDefaultDestination", "missing\nsample\n\n",
                     "Select CDI image to open... No such file: 'missing.cdi'\n"
                     "Select CDI image to open... Enter destination NRG image... ",
                     "image.nrg", "image"},
        TerminalCase{"DestinationWithoutExtension", "sample.cdi\nout\n",
                     "Select CDI image to open... Enter destination NRG image... ", "out.nrg", "out"},
        // A typed destination with an extension is taken as it comes.
        TerminalCase{"DestinationAsTyped", "sample.cdi\ncopy.iso\n",
                     "Select CDI image to open... Enter destination NRG image... ", "copy.iso", "copy.iso"}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return info.param.label; });

struct CancelCase {
    const char* label;
    const char* typed;
    const char* prompts;
};

class TerminalCancelTest : public testing::TestWithParam<CancelCase> {};

TEST_P(TerminalCancelTest, LeavesWithoutTouchingAFile) {
    ScratchDir dir;
    WriteSample(dir.File("sample.cdi"));

    const RunResult run = RunOnTerminal(dir.Path(), GetParam().typed);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + std::string(GetParam().prompts) + kCancelled);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"sample.cdi"});
}

INSTANTIATE_TEST_SUITE_P(Prompts, TerminalCancelTest,
                         testing::Values(CancelCase{"EmptySource", "\n", "Select CDI image to open... "},
                                         // At the end of input the prompt's line is ended first.
                                         CancelCase{"EndOfInputAtSource", "\x04", "Select CDI image to open... \n"},
                                         CancelCase{"EndOfInputAtDestination", "sample.cdi\n\x04",
                                                    "Select CDI image to open... Enter destination NRG image... \n"}),
                         [](const testing::TestParamInfo<CancelCase>& info) { return info.param.label; });

// ------------------------------------------------------------------- in dialogs

// A stand-in zenity that notes every call, one line of bracketed arguments each, and
// answers the open and save dialogs from the environment; an empty answer is a cancel.
constexpr const char* kStandInZenity = R"(#!/bin/sh
{ printf '[%s]' "$0"; for argument in "$@"; do printf '[%s]' "$argument"; done; echo; } >>"$ZENITY_LOG"
case "$1 $2" in
"--file-selection --save") answer=$ZENITY_SAVE ;;
"--file-selection "*) answer=$ZENITY_OPEN ;;
*) exit 0 ;;
esac
[ -n "$answer" ] || exit 1
printf '%s\n' "$answer"
)";

class DialogChoiceTest : public testing::Test {
protected:
    void SetUp() override {
        zenity_ = tools_.File("zenity");
        fixture::WriteFile(zenity_,
                           std::vector<std::uint8_t>(kStandInZenity, kStandInZenity + std::strlen(kStandInZenity)));
        ASSERT_EQ(::chmod(zenity_.c_str(), 0755), 0);
        WriteSample(dir_.File("sample.cdi"));
    }

    RunResult Run(const std::string& openAnswer, const std::string& saveAnswer) {
        return fixture::RunProgram(
            fixture::QuillonPath(), {}, dir_.Path(),
            {"DISPLAY=:7", "PATH=" + tools_.Path() + ":/usr/bin:/bin", "ZENITY_LOG=" + tools_.File("calls"),
             "ZENITY_OPEN=" + openAnswer, "ZENITY_SAVE=" + saveAnswer});
    }

    std::string Calls() const {
        const std::vector<std::uint8_t> bytes = fixture::ReadFile(tools_.File("calls"));
        return std::string(bytes.begin(), bytes.end());
    }

    std::string OpenCall() const {
        return "[" + zenity_ +
               "][--file-selection][--title=Select CDI image to open...]"
               "[--file-filter=DiscJuggler image (*.cdi) | *.cdi *.CDI][--file-filter=All files (*.*) | *]\n";
    }

    std::string SaveCall() const {
        return "[" + zenity_ +
               "][--file-selection][--save][--title=Enter destination NRG image...][--filename=image.nrg]"
               "[--file-filter=Nero image (*.nrg) | *.nrg *.NRG][--file-filter=All files (*.*) | *]\n";
    }

    ScratchDir tools_;
    ScratchDir dir_;
    std::string zenity_;
};

TEST_F(DialogChoiceTest, ConvertsThePrintedPaths) {
    Reference reference;
    ConvertWithArguments(reference, "out");

    // The save dialog's name has no extension, so ".nrg" is added as the dialog would.
    const RunResult run = Run(dir_.File("sample.cdi"), dir_.File("out"));

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Calls(), OpenCall() + SaveCall());
    EXPECT_EQ(run.out.rfind(kBanner + ("Searching file: '" + dir_.File("sample.cdi") + "'\n"), 0), 0u) << run.out;
    ExpectSameOutputs(dir_, "out.nrg", reference.dir, "out.nrg");
}

TEST_F(DialogChoiceTest, CancelOfEitherDialogEndsTheRun) {
    const RunResult cancelledSource = Run("", dir_.File("out.nrg"));
    EXPECT_EQ(Calls(), OpenCall()) << "no save dialog after a cancelled source";
    EXPECT_EQ(cancelledSource.out, kBanner + std::string(kCancelled));

    const RunResult cancelledDestination = Run(dir_.File("sample.cdi"), "");
    EXPECT_EQ(Calls(), OpenCall() + OpenCall() + SaveCall());
    EXPECT_EQ(cancelledDestination.out, kBanner + std::string(kCancelled));

    for (const RunResult& run : {cancelledSource, cancelledDestination}) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"sample.cdi"});
}

TEST_F(DialogChoiceTest, FatalErrorIsShownInADialogToo) {
    const std::string message = "File not found\n\nYou may have typed a wrong name or path to source CDI image";

    const RunResult run = Run(dir_.File("missing.cdi"), dir_.File("out.nrg"));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, message + "\n");
    // One argument, line breaks and all, and no markup read into it.
    EXPECT_EQ(Calls(), OpenCall() + SaveCall() + "[" + zenity_ + "][--error][--no-markup][--text=" + message + "]\n");
}

// ------------------------------------------------------------- neither of them

struct NoQuestionCase {
    const char* label;
    bool display;  // a graphical session, but no zenity to be found
};

class NoQuestionTest : public testing::TestWithParam<NoQuestionCase> {};

TEST_P(NoQuestionTest, EndsAsACancelledDialog) {
    ScratchDir emptyTools;
    ScratchDir dir;
    std::vector<std::string> environment;
    if (GetParam().display) {
        environment = {"DISPLAY=:7", "PATH=" + emptyTools.Path()};
    }

    const RunResult run = fixture::RunProgram(fixture::QuillonPath(), {}, dir.Path(), environment);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + std::string(kCancelled));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.Names().empty());
}

INSTANTIATE_TEST_SUITE_P(NoTerminal, NoQuestionTest,
                         testing::Values(NoQuestionCase{"NoDisplay", false}, NoQuestionCase{"NoZenity", true}),
                         [](const testing::TestParamInfo<NoQuestionCase>& info) { return info.param.label; });

}  // namespace
