#include "frontend/entry.h"

#include "convert/conversion.h"
#include "frontend/dialogs.h"
#include "frontend/naming.h"
#include "frontend/report.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace frontend {

namespace {

constexpr const char* kBanner = "Quillon/DAO 0.9 beta3\n\n";

int LeaveOnCancel() {
    platform::PrintText("Exit requested by user");
    platform::FlushConsole();
    platform::ReleaseConsole();
    return kExitSuccess;
}

}  // namespace

int Run(const std::vector<std::string>& arguments) {
    platform::PrintText(kBanner);

    std::string sourceName;
    std::string destinationName;
    if (arguments.empty()) {
        if (!ChooseSourceImage(sourceName)) {
            return LeaveOnCancel();
        }
        if (!ChooseDestinationImage(destinationName)) {
            return LeaveOnCancel();
        }
    } else if (arguments.size() == 1) {
        sourceName = arguments[0];
        destinationName = DestinationFromSource(sourceName);
    } else {
        sourceName = arguments[0];
        destinationName = CompleteDestination(arguments[1]);
    }

    convert::RunConversion(sourceName, destinationName);
    return kExitSuccess;
}

int Main(const std::vector<std::string>& arguments) {
    try {
        return Run(arguments);
    } catch (const core::FatalFailure& failure) {
        return ReportFatal(failure);
    }
}

}  // namespace frontend
