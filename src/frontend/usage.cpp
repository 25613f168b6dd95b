/*
 * Decides whether a command line asks for help, for the version or for a conversion, and prints
 * the first two. The request is settled from the argument count, a table of option spellings and a
 * look at the disk, so a file can take precedence over an option. The help text is held in pieces
 * because two of them depend on the platform, and PrintUsage joins them in a fixed order.
 */
#include "frontend/usage.h"

#include <string_view>

#include "platform/desktop/desktop.h"
#include "platform/files/paths.h"
#include "platform/process/console.h"

#ifndef QUILLON_VERSION
#error "the build gives the project's version as QUILLON_VERSION"
#endif

namespace frontend {

namespace {

struct Option {
    std::string_view name;
    Request request;
};

// Compared exactly, letter case included: "-V" matches, while "-v" is taken as a file name. The
// help text is not built from this table, so a new spelling has to be added there too.
constexpr Option kOptions[] = {
    {"--help", Request::Help},
    {"-h", Request::Help},
    {"--version", Request::Version},
    {"-V", Request::Version},
};

#if defined(_WIN32)
constexpr std::string_view kDialogs = "in the Windows file dialogs.\n";
constexpr std::string_view kFurther = "The README.txt that comes with quillon.exe tells the whole story.\n";
#else
// Continues the unfinished last line of kUsage, hence the early break: its 44 characters and the
// 26 here make a line of 70.
constexpr std::string_view kDialogs =
    "in file dialogs (zenity or\n"
    "kdialog in a graphical session), or else on the terminal.\n";
constexpr std::string_view kFurther = "See quillon(1) for the whole story.\n";
#endif

constexpr std::string_view kUsage =
    "Usage: quillon [SOURCE [DESTINATION]]\n"
    "       quillon --help | --version\n"
    "\n"
    "Converts the DiscJuggler CD image SOURCE (.cdi, format versions 2, 3 and 3.5)\n"
    "into the Nero CD image DESTINATION (.nrg), ready to burn disc-at-once.\n"
    "\n"
    "  SOURCE       the image to read; when nothing of that name exists,\n"
    "               SOURCE.cdi is tried instead\n"
    "  DESTINATION  the image to write, replaced without a question when it exists;\n"
    "               \".nrg\" is appended unless the name ends in \".nrg\" (any case).\n"
    "               A folder named with a \"/\" at the end, or as \".\" or \"..\", gets\n"
    "               the name SOURCE alone would give, inside it; a device or a FIFO\n"
    "               is written to as it is.\n"
    "               Without it, the destination is SOURCE with a \".cdi\" ending\n"
    "               replaced by \".nrg\", or with \".nrg\" appended.\n"
    "               Further arguments are ignored.\n"
    "\n"
    "Without arguments, both names are asked for ";

// The leading line break ends up as the blank line after the sentence that kDialogs finishes.
constexpr std::string_view kUsageRest =
    "\n"
    "The staging files nerohdr1.tmp and nerohdr2.tmp, a record of the header, are\n"
    "written into the current folder and left there. One that cannot be kept (a\n"
    "folder where you may not write, a name that holds another file) is left out\n"
    "with a warning; the image is made all the same.\n"
    "\n"
    "Exit status: 0 after a completed conversion or a cancelled choice of names,\n"
    "1 after a failure.\n"
    "\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version and the banner of the transcript\n"
    "Either is an option only as the one argument and when no file of that name\n"
    "exists; every other argument is a file name.\n"
    "\n";

}  // namespace

Request RequestOf(const std::vector<std::string>& arguments) {
    // With a second argument even "--help" is a source name, so "--help out.nrg" asks for a
    // conversion.
    if (arguments.size() != 1) {
        return Request::Convert;
    }
    const std::string& argument = arguments.front();
    for (const Option& option : kOptions) {
        if (argument == option.name) {
            // Both names a conversion would try are looked for: a file "-h" or "-h.cdi" turns "-h"
            // into a source.
            const bool isFile = platform::NameExists(argument) || platform::NameExists(argument + ".cdi");
            return isFile ? Request::Convert : option.request;
        }
    }
    return Request::Convert;
}

// The order matters, since kUsage stops in mid-sentence and kDialogs completes it.
void PrintUsage() {
    platform::PrintText(kUsage);
    platform::PrintText(kDialogs);
    platform::PrintText(kUsageRest);
    platform::PrintText(kFurther);
    platform::FlushConsole();
}

void PrintVersion() {
    // The literals are joined at compile time, so QUILLON_VERSION must be defined as a quoted
    // string.
    platform::PrintText("quillon " QUILLON_VERSION "\n");
    platform::PrintText("Transcript banner: ");
    platform::PrintText(kBannerText);
    platform::PrintText("\n");
    platform::FlushConsole();
}

}  // namespace frontend
