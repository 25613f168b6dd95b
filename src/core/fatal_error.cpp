#include "core/fatal_error.h"

#include <cerrno>
#include <cstring>

namespace core {

FatalFailure::FatalFailure(FatalKind kind, std::string text, std::string systemText)
    : std::runtime_error(text), kind_(kind), text_(std::move(text)), systemText_(std::move(systemText)) {}

void FatalError(FatalKind kind, const std::string& text, int errorNumber) {
    throw FatalFailure(kind, text, kind == FatalKind::FormatError ? std::string() : std::strerror(errorNumber));
}

void FatalErrorWithReason(FatalKind kind, const std::string& name, const std::string& reason) {
    throw FatalFailure(kind, name, reason);
}

void FatalCreateFailed(const std::string& name, int errorNumber) {
    // An exclusive creation tries other names until one is free, so EEXIST only comes
    // from the refusal to empty the source image.
    if (errorNumber == EEXIST) {
        FatalErrorWithReason(FatalKind::DestinationFailed, name, "Would write over the source image");
    }
    FatalError(FatalKind::DestinationFailed, name, errorNumber);
}

}  // namespace core
