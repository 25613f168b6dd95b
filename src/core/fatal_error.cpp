/*
 * Turns a failure into the one exception type; the helpers for particular cases fill in a kind or
 * a reason and pass on to the two functions that throw.
 */
#include "core/fatal_error.h"

#include <cerrno>
#include <cstring>

namespace core {

// The base class copies the text before the member initialiser moves it away.
FatalFailure::FatalFailure(FatalKind kind, std::string text, std::string systemText)
    : std::runtime_error(text), kind_(kind), text_(std::move(text)), systemText_(std::move(systemText)) {}

void FatalError(FatalKind kind, const std::string& text, int errorNumber) {
    // A FormatError carries no system reason, so errorNumber is ignored for it.
    throw FatalFailure(kind, text, kind == FatalKind::FormatError ? std::string() : std::strerror(errorNumber));
}

void FatalErrorWithReason(FatalKind kind, const std::string& name, const std::string& reason) {
    throw FatalFailure(kind, name, reason);
}

void FatalCreateFailed(const std::string& name, int errorNumber) {
    FatalError(FatalKind::DestinationFailed, name, errorNumber);
}

void FatalWouldWriteOverSource(const std::string& name) {
    FatalErrorWithReason(FatalKind::DestinationFailed, name, "Would write over the source image");
}

}  // namespace core
