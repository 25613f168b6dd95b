// The front end's questions on Linux, asked the way its users expect: file dialogs
// through zenity, or kdialog where zenity is missing, in a graphical session; prompts on
// a terminal; and otherwise no question at all, which the driver takes as a cancel.
#include "platform/desktop/desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/paths.h"
#include "platform/process/console.h"

namespace platform {

namespace {

// The two dialog programs of the Linux desktops. zenity (GNOME and most others) comes
// first; kdialog is the one a KDE desktop has.
enum class DialogTool { Zenity, Kdialog };
constexpr std::pair<DialogTool, const char*> kDialogPrograms[] = {{DialogTool::Zenity, "zenity"},
                                                                  {DialogTool::Kdialog, "kdialog"}};

// The program that showed the file dialogs. A user who chose the files in dialogs may
// have no console in sight, so the end of the run is then shown in a dialog too.
struct DialogProgram {
    DialogTool tool = DialogTool::Zenity;
    std::string path;  // empty until a graphical dialog was shown
};
DialogProgram dialogProgram;

// The status kdialog ends with when its question box's No button was pressed.
constexpr int kKdialogNo = 1;

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

bool IsExistingFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Looks for `program` in the PATH folders as exec would, but only in absolute ones: an
// empty or relative entry would run whatever lies in the current folder.
std::string FindProgram(const char* program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        const std::string candidate = JoinPath(folder, program);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// Runs the program `arguments[0]` with exactly these arguments, no shell between, puts
// what it printed into `output` and returns its exit status; nothing when it could not be
// started or did not exit by itself (a signal). Its input and its diagnostics (toolkit
// warnings) go nowhere.
std::optional<int> RunForStatus(const std::vector<std::string>& arguments, std::string& output) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    // Our buffered output must not reach the terminal after the helper's window.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    output.clear();
    char piece[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output.append(piece, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

// What the program printed, when it ended with status 0.
std::optional<std::string> RunForOutput(const std::vector<std::string>& arguments) {
    std::string output;
    if (RunForStatus(arguments, output) != 0) {
        return std::nullopt;
    }
    return output;
}

bool HasExtension(std::string_view name) {
    const std::string_view last = SplitPath(name).name;
    // A leading dot makes a hidden name, not an extension.
    return last.find('.', 1) != std::string_view::npos;
}

// A name the user gave, completed as the Windows dialogs do: a name without an
// extension gets the default one, except that an existing file is opened as it is.
std::string WithDefaultExtension(const std::string& name, const FileDialog& dialog) {
    if ((dialog.mustExist && IsExistingFile(name)) || HasExtension(name)) {
        return name;
    }
    return name + "." + dialog.defaultExtension;
}

// Where a dialog starts: `name` as an absolute path, a relative one taken from the
// current folder (where a file manager started the tool or the user ran it); the current
// folder itself, ending in "/", for an empty name. "." stands for a current folder that
// cannot be told, which the dialog programs take as their own default folder.
std::string StartingPoint(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    return JoinPath(CurrentFolder(), name);
}

// zenity's filter: a name, a bar, then patterns. The patterns match case-sensitively
// here, unlike on Windows, so the upper-case form is added.
std::string ZenityFilter(const char* name, const std::string& pattern) {
    std::string upper = pattern;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    std::string filter = std::string("--file-filter=") + name + " | " + pattern;
    if (upper != pattern) {
        filter += " " + upper;
    }
    return filter;
}

std::vector<std::string> ZenityArguments(const std::string& zenity, const FileDialog& dialog,
                                         const std::string& start) {
    std::vector<std::string> arguments{zenity, "--file-selection"};
    if (!dialog.mustExist) {
        // No --confirm-overwrite: an existing destination is replaced without a question.
        arguments.emplace_back("--save");
    }
    arguments.push_back(std::string("--title=") + dialog.title);
    // An absolute path ending in "/" opens that folder; with a name after it, the save
    // dialog also fills in the name. Without it zenity starts in its "Recent" view.
    arguments.push_back("--filename=" + start);
    arguments.push_back(ZenityFilter(dialog.filterName, dialog.filterPattern));
    // "*.*" would hide names without a dot, which Windows shows under this filter.
    arguments.push_back(ZenityFilter("All files (*.*)", "*"));
    return arguments;
}

// kdialog takes the starting point and then one filter per line, each a name with its
// patterns in parentheses, as Qt writes them. Qt matches them without regard to letter
// case, as Windows does, but reads the patterns out of the name, so "All files (*.*)"
// lists only names with a dot. Its save dialog asks by itself before an existing file
// is chosen, and has no way to be told not to.
std::vector<std::string> KdialogArguments(const std::string& kdialog, const FileDialog& dialog,
                                          const std::string& start) {
    const char* kind = dialog.mustExist ? "--getopenfilename" : "--getsavefilename";
    return {kdialog, "--title", dialog.title, kind, start, std::string(dialog.filterName) + "\nAll files (*.*)"};
}

// The name the dialog returned; nothing after a cancel.
std::optional<std::string> AskOnce(const DialogProgram& program, const FileDialog& dialog, const std::string& start) {
    std::optional<std::string> output =
        RunForOutput(program.tool == DialogTool::Zenity ? ZenityArguments(program.path, dialog, start)
                                                        : KdialogArguments(program.path, dialog, start));
    if (!output) {
        return std::nullopt;
    }
    if (!output->empty() && output->back() == '\n') {
        output->pop_back();
    }
    if (output->empty()) {
        return std::nullopt;
    }
    return output;
}

// Anything of that name, a dangling symbolic link included: what replacing it would
// take the place of.
bool AnythingNamed(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0;
}

// kdialog's save dialog asks before it returns an existing file, but it knows nothing of
// the ".nrg" added after it closed. The same question for that name, in kdialog's own
// words and buttons, with Cancel the default as in its save dialog. kdialog's message
// boxes make their Yes button the default and have no way to be told otherwise, so the
// Yes button is the one labelled Cancel and the No button (status 1) the one that
// replaces: Enter keeps the file, and so do Escape and closing the box (status 2). True
// when it may be replaced.
bool ReplaceAppendedName(const DialogProgram& program, const std::string& name) {
    const std::string shown(SplitPath(name).name);
    std::string output;
    return RunForStatus({program.path, "--title", "Overwrite File?", "--yes-label", "Cancel", "--no-label", "Overwrite",
                         "--warningyesno", "The file \"" + shown + "\" already exists. Do you wish to overwrite it?"},
                        output) == kKdialogNo;
}

std::optional<std::string> AskInDialog(const DialogProgram& program, const FileDialog& dialog) {
    std::string start = StartingPoint(dialog.initialName);
    for (;;) {
        const std::optional<std::string> chosen = AskOnce(program, dialog, start);
        if (!chosen) {
            return std::nullopt;
        }
        std::string name = WithDefaultExtension(*chosen, dialog);
        // zenity asks about no file, and kdialog asked about the one it returned.
        const bool unasked = program.tool == DialogTool::Kdialog && !dialog.mustExist && name != *chosen;
        if (!unasked || !AnythingNamed(name) || ReplaceAppendedName(program, name)) {
            return name;
        }
        // Back to the dialog, with the name as the user left it.
        start = *chosen;
    }
}

// A message box of the dialog program, titled as Windows titles its boxes. The text is
// plain: zenity is told to read no markup into it, and kdialog takes rich text only
// when the first line starts like markup, which the tool's fixed texts never do.
void ShowBox(const char* zenityKind, const char* kdialogKind, const char* title, const std::string& text) {
    if (dialogProgram.path.empty()) {
        return;
    }
    if (dialogProgram.tool == DialogTool::Zenity) {
        RunForOutput(
            {dialogProgram.path, zenityKind, std::string("--title=") + title, "--no-markup", "--text=" + text});
    } else {
        RunForOutput({dialogProgram.path, "--title", title, kdialogKind, text});
    }
}

// One line from standard input without its line break; nothing at the end of input.
std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
        const int c = std::getc(stdin);
        if (c == EOF) {
            if (line.empty()) {
                return std::nullopt;
            }
            return line;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(static_cast<char>(c));
    }
}

// The dialog's prompt. An empty answer takes the dialog's initial name, which the
// prompt shows, or cancels where it has none; a source that does not exist is asked for
// again, as the dialog would not close on it.
std::optional<std::string> AskOnConsole(const FileDialog& dialog) {
    for (;;) {
        PrintText(dialog.prompt);
        FlushConsole();
        std::optional<std::string> line = ReadLine();
        if (!line) {
            // End the prompt's line, so that what follows starts on a line of its own.
            PrintText("\n");
            return std::nullopt;
        }
        if (line->empty()) {
            if (dialog.initialName.empty()) {
                return std::nullopt;
            }
            return dialog.initialName;
        }
        std::string name = WithDefaultExtension(*line, dialog);
        if (!dialog.mustExist || IsExistingFile(name)) {
            return name;
        }
        Print("No such file: '%s'\n", name.c_str());
    }
}

}  // namespace

std::optional<std::string> ChooseFile(const FileDialog& dialog) {
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
        for (const auto& [tool, name] : kDialogPrograms) {
            if (std::string path = FindProgram(name); !path.empty()) {
                dialogProgram = {tool, std::move(path)};
                return AskInDialog(dialogProgram, dialog);
            }
        }
    }
    if (::isatty(STDIN_FILENO)) {
        return AskOnConsole(dialog);
    }
    return std::nullopt;
}

void ShowErrorMessage(const std::string& message) {
    ShowBox("--error", "--error", "Error", message);
}

void ShowInformation(const std::string& message) {
    ShowBox("--info", "--msgbox", "Quillon", message);
}

void ReleaseConsole() {}

}  // namespace platform
