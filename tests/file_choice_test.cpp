// Started without arguments, the tool asks for both names: in zenity's or kdialog's
// dialogs in a graphical session, on the terminal otherwise, and not at all without
// either. After dialogs, the end of the run is shown in a box too.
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
#include <filesystem>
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
constexpr const char* kCancelled = "Exit requested by user\n";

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
    const char* source = "sample.cdi";  // where the image lies
};

class TerminalChoiceTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalChoiceTest, ConvertsTheChosenFiles) {
    const TerminalCase& c = GetParam();
    Reference reference;
    ConvertWithArguments(reference, c.destinationArgument);
    ScratchDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    WriteSample(dir.File(c.source));

    const RunResult run = RunOnTerminal(dir.Path(), c.typed);

    EXPECT_EQ(run.status, 0);
    // Everything after the prompts is the transcript of the same conversion started with
    // both names: the banner comes first, before any question.
    std::string transcript = reference.run.out.substr(std::string(kBanner).size());
    if (const std::string searching = "'sample.cdi'"; c.source != std::string("sample.cdi")) {
        transcript.replace(transcript.find(searching), searching.size(), "'" + std::string(c.source) + "'");
    }
    EXPECT_EQ(run.out, kBanner + std::string(c.prompts) + transcript);
    ExpectSameOutputs(dir, c.destination, reference.dir, std::string(c.destinationArgument) + ".nrg");
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, TerminalChoiceTest,
    testing::Values(
        // A source that does not exist is asked for again; a name without extension gets
        // the default one; the destination prompt shows the name the source alone gives,
        // which an empty answer takes.
        TerminalCase{"RetriedSourceDefaultDestination", "missing\nsample\n\n",
                     "Select CDI image to open... No such file: 'missing.cdi'\n"
                     "Select CDI image to open... Destination NRG image [sample.nrg]: ",
                     "sample.nrg", "sample"},
        // The proposed name lies in the source's folder.
        TerminalCase{"DefaultDestinationBesideTheSource", "sub/game.CDI\n\n",
                     "Select CDI image to open... Destination NRG image [sub/game.nrg]: ", "sub/game.nrg", "sample",
                     "sub/game.CDI"},
        TerminalCase{"DestinationWithoutExtension", "sample.cdi\nout\n",
                     "Select CDI image to open... Destination NRG image [sample.nrg]: ", "out.nrg", "out"},
        // A typed destination with an extension is taken as it comes.
        TerminalCase{"DestinationAsTyped", "sample.cdi\ncopy.iso\n",
                     "Select CDI image to open... Destination NRG image [sample.nrg]: ", "copy.iso", "copy.iso"}),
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
                                                    "Select CDI image to open... "
                                                    "Destination NRG image [sample.nrg]: \n"}),
                         [](const testing::TestParamInfo<CancelCase>& info) { return info.param.label; });

// ------------------------------------------------------------------- in dialogs

// Stand-ins for the two dialog programs. Each notes every call, one line of bracketed
// arguments after its own name, and answers the open and save dialogs from the
// environment (a second save dialog from DIALOG_SAVE_AGAIN; only the shell's own
// commands, as the PATH holds nothing else); an empty answer is a
// cancel, and a message box answers nothing. kdialog's warning box is answered as a user
// would: DIALOG_REPLACE names the button pressed by its label, or is "Return" for the
// default button (kdialog's Yes button, status 0) or "Escape" (status 2).
constexpr const char* kStandInZenity = R"(#!/bin/sh
{ printf '[%s]' "${0##*/}"; for argument in "$@"; do printf '[%s]' "$argument"; done; echo; } >>"$DIALOG_LOG"
case "$1 $2" in
"--file-selection --save") answer=$DIALOG_SAVE ;;
"--file-selection "*) answer=$DIALOG_OPEN ;;
*) exit 0 ;;
esac
[ -n "$answer" ] || exit 1
printf '%s\n' "$answer"
)";

constexpr const char* kStandInKdialog = R"sh(#!/bin/sh
{ printf '[%s]' "${0##*/}"; for argument in "$@"; do printf '[%s]' "$argument"; done; echo; } >>"$DIALOG_LOG"
previous=
for argument in "$@"; do
    case "$argument" in --getsavefilename | --getopenfilename | --warningyesno) kind=$argument ;; esac
    case "$previous" in --yes-label) yes=$argument ;; --no-label) no=$argument ;; esac
    previous=$argument
done
case "$kind" in
--getsavefilename)
    answer=$DIALOG_SAVE
    [ -e "$DIALOG_LOG.saved" ] && answer=$DIALOG_SAVE_AGAIN
    : >"$DIALOG_LOG.saved" ;;
--getopenfilename) answer=$DIALOG_OPEN ;;
--warningyesno)
    case "$DIALOG_REPLACE" in
    Return | "$yes") exit 0 ;;
    "$no") exit 1 ;;
    *) exit 2 ;;
    esac ;;
*) exit 0 ;;
esac
[ -n "$answer" ] || exit 1
printf '%s\n' "$answer"
)sh";

// What each program is asked, given the folder the tool runs in.
struct DialogTool {
    const char* label;  // the program's name
    const char* script;
    std::string (*openCall)(const std::string& folder);
    std::string (*saveCall)(const std::string& start);
    std::string (*errorCall)(const std::string& text);
    std::string (*infoCall)(const std::string& text);
};

const DialogTool kZenity{
    "zenity", kStandInZenity,
    [](const std::string& folder) {
        return "[zenity][--file-selection][--title=Select CDI image to open...][--filename=" + folder +
               "/][--file-filter=DiscJuggler image (*.cdi) | *.cdi *.CDI][--file-filter=All files (*.*) | *]\n";
    },
    [](const std::string& start) {
        return "[zenity][--file-selection][--save][--title=Enter destination NRG image...][--filename=" + start +
               "][--file-filter=Nero image (*.nrg) | *.nrg *.NRG][--file-filter=All files (*.*) | *]\n";
    },
    // One argument, line breaks and all, and no markup read into it.
    [](const std::string& text) { return "[zenity][--error][--title=Error][--no-markup][--text=" + text + "]\n"; },
    [](const std::string& text) { return "[zenity][--info][--title=Quillon][--no-markup][--text=" + text + "]\n"; }};

const DialogTool kKdialog{
    "kdialog",
    kStandInKdialog,
    [](const std::string& folder) {
        return "[kdialog][--title][Select CDI image to open...][--getopenfilename][" + folder +
               "/][DiscJuggler image (*.cdi)\nAll files (*.*)]\n";
    },
    [](const std::string& start) {
        return "[kdialog][--title][Enter destination NRG image...][--getsavefilename][" + start +
               "][Nero image (*.nrg)\nAll files (*.*)]\n";
    },
    [](const std::string& text) { return "[kdialog][--title][Error][--error][" + text + "]\n"; },
    [](const std::string& text) { return "[kdialog][--title][Quillon][--msgbox][" + text + "]\n"; }};

constexpr const char* kSourceNotFound = "File not found\n\nYou may have typed a wrong name or path to source CDI image";

// The question kdialog's save dialog asks before it returns an existing file, Cancel
// the default.
std::string KdialogReplaceCall(const std::string& name) {
    return "[kdialog][--title][Overwrite File?][--yes-label][Cancel][--no-label][Overwrite][--warningyesno][The file "
           "\"" +
           name + "\" already exists. Do you wish to overwrite it?]\n";
}

// A graphical session whose PATH holds only the stand-ins (the real programs may be
// installed too), the tool run in a folder with the sample image.
class DialogSession {
public:
    DialogSession() { WriteSample(dir_.File("sample.cdi")); }

    void Install(const DialogTool& tool) {
        const std::string path = tools_.File(tool.label);
        fixture::WriteFile(path, std::vector<std::uint8_t>(tool.script, tool.script + std::strlen(tool.script)));
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }

    RunResult Run(const std::string& openAnswer, const std::string& saveAnswer,
                  const std::vector<std::string>& arguments = {}, const std::vector<std::string>& more = {}) {
        std::filesystem::remove(tools_.File("calls"));
        std::filesystem::remove(tools_.File("calls.saved"));
        std::vector<std::string> environment = {"DISPLAY=:7", "PATH=" + tools_.Path(),
                                                "DIALOG_LOG=" + tools_.File("calls"), "DIALOG_OPEN=" + openAnswer,
                                                "DIALOG_SAVE=" + saveAnswer};
        environment.insert(environment.end(), more.begin(), more.end());
        return fixture::RunProgram(fixture::QuillonPath(), arguments, dir_.Path(), environment);
    }

    // Every call of the last run, in order; "" when there was none.
    std::string Calls() const {
        if (!tools_.Exists("calls")) {
            return "";
        }
        const std::vector<std::uint8_t> bytes = fixture::ReadFile(tools_.File("calls"));
        return std::string(bytes.begin(), bytes.end());
    }

    // The folder as the tool's current directory names it, symbolic links resolved.
    std::string Folder() const { return std::filesystem::canonical(dir_.Path()).string(); }

    const ScratchDir& Dir() const { return dir_; }

private:
    ScratchDir tools_;
    ScratchDir dir_;
};

class DialogChoiceTest : public testing::TestWithParam<DialogTool> {
protected:
    void SetUp() override { session_.Install(GetParam()); }

    // Both dialogs, the save dialog proposing the source's name `stem` with ".nrg" beside it.
    std::string Asked(const std::string& stem = "sample") const {
        return GetParam().openCall(session_.Folder()) + GetParam().saveCall(session_.Dir().File(stem + ".nrg"));
    }

    DialogSession session_;
};

TEST_P(DialogChoiceTest, ConvertsThePrintedPathsAndSaysWhereTheImageWent) {
    Reference reference;
    ConvertWithArguments(reference, "out");
    const ScratchDir& dir = session_.Dir();

    // The save dialog's name has no extension, so ".nrg" is added as the dialog would.
    const RunResult run = session_.Run(dir.File("sample.cdi"), dir.File("out"));

    EXPECT_EQ(run.status, 0) << run.err;
    // The open dialog starts in the current folder, the save dialog beside the source
    // with the source's own name; the box after the run names the image.
    EXPECT_EQ(session_.Calls(), Asked() + GetParam().infoCall("All done!\n\n" + dir.File("out.nrg")));
    EXPECT_EQ(run.out.rfind(kBanner + ("Searching file: '" + dir.File("sample.cdi") + "'\n"), 0), 0u) << run.out;
    EXPECT_TRUE(run.out.ends_with("\nAll done!\nGood burnin'...\n")) << run.out;
    ExpectSameOutputs(dir, "out.nrg", reference.dir, "out.nrg");
}

TEST_P(DialogChoiceTest, CancelOfEitherDialogEndsTheRun) {
    const DialogTool& tool = GetParam();
    const ScratchDir& dir = session_.Dir();

    const RunResult cancelledSource = session_.Run("", dir.File("out.nrg"));
    EXPECT_EQ(session_.Calls(), tool.openCall(session_.Folder())) << "no save dialog after a cancelled source";

    const RunResult cancelledDestination = session_.Run(dir.File("sample.cdi"), "");
    EXPECT_EQ(session_.Calls(), Asked()) << "no box after a cancel";

    for (const RunResult& run : {cancelledSource, cancelledDestination}) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, kBanner + std::string(kCancelled));
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"sample.cdi"});
}

TEST_P(DialogChoiceTest, FatalErrorBoxSaysWhy) {
    const ScratchDir& dir = session_.Dir();
    fixture::WriteFile(dir.File("short.cdi"), {'C', 'D', 'I'});
    std::filesystem::create_directory(dir.File("folder.cdi"));
    struct Failure {
        std::string stem;  // of the source's name
        std::string destination;
        std::string message;  // on standard error
        std::string box;      // the message, and for a failed file operation its console line
    };
    const Failure failures[] = {
        {"missing", dir.File("out.nrg"), kSourceNotFound,
         std::string(kSourceNotFound) + "\n\n" + dir.File("missing.cdi") + ": No such file or directory"},
        // A source that is there: no advice about its name.
        {"folder", dir.File("out.nrg"), "Could not open image file",
         "Could not open image file\n\n" + dir.File("folder.cdi") + ": Is a directory"},
        {"sample", dir.File("nowhere/out.nrg"), "Could not save destination image",
         "Could not save destination image\n\n" + dir.File("nowhere/out.nrg") + ": No such file or directory"},
        // A bad image has no file operation to blame: the message alone.
        {"short", dir.File("out.nrg"), "Image file is too short", "Image file is too short"},
    };
    for (const Failure& failure : failures) {
        const RunResult run = session_.Run(dir.File(failure.stem + ".cdi"), failure.destination);

        EXPECT_EQ(run.status, 1) << failure.message;
        EXPECT_EQ(run.err, failure.message + "\n");
        EXPECT_EQ(session_.Calls(), Asked(failure.stem) + GetParam().errorCall(failure.box));
    }
}

// A run that completes but skips a truncated track says so under "All done!" too.
TEST_P(DialogChoiceTest, SuccessBoxSaysWhatTheImageLacks) {
    const ScratchDir& dir = session_.Dir();
    fixture::TrackLayout truncated = fixture::Track(1, 0, 2, 10);
    truncated.totalLength = 4;
    fixture::ImageLayout layout;
    layout.sessions = {{{fixture::Track(0, 2, 0, 20), truncated}}};
    fixture::WriteFile(dir.File("cut.cdi"), fixture::BuildCdi(layout).bytes);

    const RunResult run = session_.Run(dir.File("cut.cdi"), dir.File("cut.nrg"));

    const std::string warning = "Warning: track 2 not written: the image stores 4 of its 2 + 10 sectors";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, warning + "\n");
    EXPECT_EQ(session_.Calls(),
              Asked("cut") + GetParam().infoCall("All done!\n\n" + warning + "\n\n" + dir.File("cut.nrg")));
}

TEST_P(DialogChoiceTest, RunsWithArgumentsShowNoBox) {
    // The console is in sight of whoever typed the names; success and failure alike.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"sample.cdi", "out"}, std::vector<std::string>{"missing.cdi"}}) {
        session_.Run("", "", arguments);
        EXPECT_EQ(session_.Calls(), "") << arguments.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DialogChoiceTest, testing::Values(kZenity, kKdialog),
                         [](const testing::TestParamInfo<DialogTool>& info) { return info.param.label; });

// A name chosen without ".nrg" gets it after the dialog closed, so the dialog never saw
// the file that name replaces. kdialog, whose save dialog asks before it returns an
// existing file, asks for that one too, No back to the save dialog; zenity's save dialog
// asks about no file, so neither does the tool.
struct AppendedCase {
    const char* label;
    const DialogTool* tool;
    const char* replace;  // the button pressed in kdialog's question, or Return or Escape
    const char* again;    // the name the second save dialog, after Cancel, answers in the folder; "" cancels
    bool asked;
    const char* written;  // the image the run writes; "mygame.nrg" otherwise stays as it was
};

class AppendedNameTest : public testing::TestWithParam<AppendedCase> {};

TEST_P(AppendedNameTest, OverAnExistingImage) {
    const AppendedCase& c = GetParam();
    Reference reference;
    ConvertWithArguments(reference, "out");
    DialogSession session;
    session.Install(*c.tool);
    const ScratchDir& dir = session.Dir();
    const std::vector<std::uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    fixture::WriteFile(dir.File("mygame.nrg"), earlier);

    const RunResult run = session.Run(dir.File("sample.cdi"), dir.File("mygame"), {},
                                      {std::string("DIALOG_REPLACE=") + c.replace,
                                       "DIALOG_SAVE_AGAIN=" + (*c.again == '\0' ? std::string() : dir.File(c.again))});

    std::string calls = c.tool->openCall(session.Folder()) + c.tool->saveCall(dir.File("sample.nrg"));
    if (c.asked) {
        calls += KdialogReplaceCall("mygame.nrg");
        if (std::string(c.replace) != "Overwrite") {
            // The dialog again, as the user left it.
            calls += c.tool->saveCall(dir.File("mygame"));
        }
    }
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.written == nullptr) {
        EXPECT_EQ(run.out, kBanner + std::string(kCancelled));
        EXPECT_EQ(session.Calls(), calls);
    } else {
        EXPECT_EQ(session.Calls(), calls + c.tool->infoCall("All done!\n\n" + dir.File(c.written)));
        EXPECT_EQ(fixture::ReadFile(dir.File(c.written)), fixture::ReadFile(reference.dir.File("out.nrg")));
    }
    if (c.written == nullptr || c.written != std::string_view("mygame.nrg")) {
        EXPECT_EQ(fixture::ReadFile(dir.File("mygame.nrg")), earlier) << "replaced without a Yes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, AppendedNameTest,
    testing::Values(AppendedCase{"KdialogOverwrite", &kKdialog, "Overwrite", "", true, "mygame.nrg"},
                    AppendedCase{"KdialogCancelThenAnotherName", &kKdialog, "Cancel", "other", true, "other.nrg"},
                    AppendedCase{"KdialogCancelThenCancel", &kKdialog, "Cancel", "", true, nullptr},
                    // Enter takes the default button, and Escape no button:
                    // the file stays.
                    AppendedCase{"KdialogEnter", &kKdialog, "Return", "", true, nullptr},
                    AppendedCase{"KdialogEscape", &kKdialog, "Escape", "", true, nullptr},
                    AppendedCase{"ZenityAsksNothing", &kZenity, "", "", false, "mygame.nrg"}),
    [](const testing::TestParamInfo<AppendedCase>& info) { return info.param.label; });

TEST(DialogProgramTest, ZenityComesFirstWhenBothAreThere) {
    DialogSession session;
    session.Install(kZenity);
    session.Install(kKdialog);

    const RunResult run = session.Run("", "");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(session.Calls(), kZenity.openCall(session.Folder()));
}

// ------------------------------------------------------------- neither of them

struct NoQuestionCase {
    const char* label;
    bool display;  // a graphical session, but no dialog program to be found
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
                         testing::Values(NoQuestionCase{"NoDisplay", false}, NoQuestionCase{"NoDialogProgram", true}),
                         [](const testing::TestParamInfo<NoQuestionCase>& info) { return info.param.label; });

}  // namespace
