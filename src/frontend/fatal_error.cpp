/*
 * Carries a fatal condition from where it is found to the user. The throwing functions pack a
 * kind, a text and the system's reason into one exception, and ReportFatal later prints these and
 * returns the exit status.
 */
#include "frontend/fatal_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/platform.h"

namespace frontend {

// The base class is initialised before the members and copies the text, so moving it into text_
// afterwards leaves what() intact.
FatalFailure::FatalFailure(FatalKind kind, std::string text, std::string systemText)
    : std::runtime_error(text), kind_(kind), text_(std::move(text)), systemText_(std::move(systemText)) {}

void FatalError(FatalKind kind, const std::string& text, int errorNumber) {
    // A format error has no system error behind it, so its number is ignored and the reason stays
    // empty. Otherwise strerror's text is copied at once, since a later call may overwrite its
    // buffer.
    throw FatalFailure(kind, text, kind == FatalKind::FormatError ? std::string() : std::strerror(errorNumber));
}

void FatalErrorWithReason(FatalKind kind, const std::string& name, const std::string& reason) {
    throw FatalFailure(kind, name, reason);
}

void FatalCreateFailed(const std::string& name, int errorNumber) {
    // Creating never asks for an exclusive file, so EEXIST only comes from the refusal
    // to empty the source image.
    if (errorNumber == EEXIST) {
        FatalErrorWithReason(FatalKind::DestinationFailed, name, "Would write over the source image");
    }
    FatalError(FatalKind::DestinationFailed, name, errorNumber);
}

std::string MessageOf(const FatalFailure& failure) {
    switch (failure.Kind()) {
        case FatalKind::FormatError: return failure.Text();
        case FatalKind::SourceNotFound:
            return "File not found\n\nYou may have typed a wrong name or path to source CDI image";
        case FatalKind::TrackWriteFailed: return "Could not save track";
        case FatalKind::ImageReadFailed: return "Error reading image";
        case FatalKind::DestinationFailed: return "Could not save destination image";
    }
    // The kinds listed above return inside the switch; this answers a value outside them.
    return failure.Text();
}

int ReportFatal(const FatalFailure& failure) {
    // A format error's text is already the whole message, so this line would only show it twice,
    // with an empty reason.
    if (failure.Kind() != FatalKind::FormatError) {
        platform::Print("\n%s: %s\n", failure.Text().c_str(), failure.SystemText().c_str());
    }
    // The console line comes first, whatever the two streams are connected to.
    platform::FlushConsole();
    const std::string message = MessageOf(failure);
    // The message is passed as an argument because a percent sign in it would be taken for a
    // conversion if it were the format.
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    platform::ShowErrorMessage(message);
    return kExitFailure;
}

}  // namespace frontend
