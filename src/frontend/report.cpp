#include "frontend/report.h"

#include <cstdio>

#include "platform/desktop/desktop.h"
#include "platform/process/console.h"

namespace frontend {

using core::FatalKind;

std::string MessageOf(const core::FatalFailure& failure) {
    switch (failure.Kind()) {
        case FatalKind::FormatError: return failure.Text();
        case FatalKind::SourceNotFound:
            return "File not found\n\nYou may have typed a wrong name or path to source CDI image";
        // The name is right, so advice about typing it would mislead.
        case FatalKind::SourceOpenFailed: return "Could not open image file";
        case FatalKind::TrackWriteFailed: return "Could not save track";
        case FatalKind::ImageReadFailed: return "Error reading image";
        case FatalKind::DestinationFailed: return "Could not save destination image";
    }
    return failure.Text();
}

int ReportFatal(const core::FatalFailure& failure) {
    // The file concerned and the system's reason, for failures of a file operation.
    std::string detail;
    if (failure.Kind() != FatalKind::FormatError) {
        detail = failure.Text() + ": " + failure.SystemText();
        platform::Print("\n%s\n", detail.c_str());
    }
    // The console line comes first, whatever the two streams are connected to.
    platform::FlushConsole();
    const std::string message = MessageOf(failure);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Whoever sees the box may see no console, so the box says why as well.
    platform::ShowErrorMessage(detail.empty() ? message : message + "\n\n" + detail);
    return kExitFailure;
}

}  // namespace frontend
