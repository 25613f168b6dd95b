#include "frontend/report.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/platform.h"

namespace frontend {

using core::FatalKind;

std::string MessageOf(const core::FatalFailure& failure) {
    switch (failure.Kind()) {
        case FatalKind::FormatError: return failure.Text();
        case FatalKind::SourceNotFound:
            return "File not found\n\nYou may have typed a wrong name or path to source CDI image";
        case FatalKind::TrackWriteFailed: return "Could not save track";
        case FatalKind::ImageReadFailed: return "Error reading image";
        case FatalKind::DestinationFailed: return "Could not save destination image";
    }
    return failure.Text();
}

int ReportFatal(const core::FatalFailure& failure) {
    if (failure.Kind() != FatalKind::FormatError) {
        platform::Print("\n%s: %s\n", failure.Text().c_str(), failure.SystemText().c_str());
    }
    // The console line comes first, whatever the two streams are connected to.
    platform::FlushConsole();
    const std::string message = MessageOf(failure);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    platform::ShowErrorMessage(message);
    return kExitFailure;
}

}  // namespace frontend
