#include "frontend/entry.h"

#include <optional>
#include <utility>

#include "convert/conversion.h"
#include "frontend/dialogs.h"
#include "frontend/naming.h"
#include "frontend/report.h"
#include "frontend/usage.h"
#include "platform/desktop/desktop.h"
#include "platform/files/destination.h"
#include "platform/files/paths.h"
#include "platform/process/console.h"

namespace frontend {

namespace {

int LeaveOnCancel() {
    platform::PrintText("Exit requested by user\n");
    platform::FlushConsole();
    platform::ReleaseConsole();
    return kExitSuccess;
}

// A user who chose both files in dialogs may have started the tool from a desktop and
// see no console; the box says that the run is over, what it left out, and where the
// image went.
void ShowDone(const std::string& destinationName, const std::vector<std::string>& warnings) {
    platform::FlushConsole();
    std::string message = "All done!\n\n";
    for (const std::string& line : warnings) {
        message += line + "\n";
    }
    if (!warnings.empty()) {
        message += "\n";
    }
    platform::ShowInformation(message + platform::FullPath(destinationName));
}

}  // namespace

int Run(const std::vector<std::string>& arguments) {
    switch (RequestOf(arguments)) {
        case Request::Help: PrintUsage(); return kExitSuccess;
        case Request::Version: PrintVersion(); return kExitSuccess;
        case Request::Convert: break;
    }

    // A destination given on the command line is found before anything is printed: where
    // it is standard output's own file, the transcript must not go into the image.
    std::optional<platform::Destination> given;
    if (arguments.size() >= 2 && !arguments[1].empty()) {
        given = DestinationFromArgument(arguments[0], arguments[1]);
        if (platform::os::IsStandardOutput(*given)) {
            platform::SendTranscriptToStandardError();
        }
    }

    platform::PrintText(kBannerText);
    platform::PrintText("\n\n");

    std::string sourceName;
    std::string destinationName;
    if (arguments.empty()) {
        if (!ChooseSourceImage(sourceName)) {
            return LeaveOnCancel();
        }
        if (!ChooseDestinationImage(sourceName, destinationName)) {
            return LeaveOnCancel();
        }
    } else if (arguments.size() == 1) {
        sourceName = arguments[0];
        destinationName = DestinationFromSource(sourceName);
    } else {
        sourceName = arguments[0];
        // Walked already, but for an empty name, which ends the run here.
        if (!given) {
            given = DestinationFromArgument(sourceName, arguments[1]);
        }
        destinationName = given->name;
    }
    platform::Destination destination = given ? std::move(*given) : platform::FindDestination(destinationName);

    const std::vector<std::string> warnings = convert::RunConversion(sourceName, std::move(destination));
    if (arguments.empty()) {
        ShowDone(destinationName, warnings);
    }
    return kExitSuccess;
}

// Other exceptions, such as std::bad_alloc, go on to main, which reports them itself.
int Main(const std::vector<std::string>& arguments) {
    try {
        return Run(arguments);
    } catch (const core::FatalFailure& failure) {
        return ReportFatal(failure);
    }
}

}  // namespace frontend
