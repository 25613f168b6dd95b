#include "frontend/naming.h"

#include <cctype>

#include "core/fatal_error.h"
#include "platform/files/destination.h"
#include "platform/files/paths.h"

namespace frontend {

namespace {

constexpr std::string_view kCdiEnding = ".cdi";
constexpr std::string_view kNrgEnding = ".nrg";

constexpr const char* kEmptyDestination =
    "Empty destination name\n\nName the image to write, or leave the second argument out";

// A device, a FIFO or one of this process's own open files (/dev/stdout) cannot be
// replaced by a new file, and a name with ".nrg" appended would be a regular file beside
// it (inside /dev, for a user who runs as root); nor is a name the walk refused for a
// reason of its own made another by appending to it.
bool IsWrittenAsItIs(const platform::Destination& destination) {
    return destination.kind == platform::DestinationKind::Special ||
           destination.kind == platform::DestinationKind::OwnOpenFile || destination.refusal != nullptr;
}

}  // namespace

bool HasEnding(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(ending[i]))) {
            return false;
        }
    }
    return true;
}

std::string DestinationFromSource(const std::string& sourceName) {
    std::string destination = sourceName;
    if (HasEnding(destination, kCdiEnding)) {
        destination.resize(destination.size() - kCdiEnding.size());
    }
    destination += kNrgEnding;
    return destination;
}

std::string CompleteDestination(const std::string& destinationName) {
    if (HasEnding(destinationName, kNrgEnding)) {
        return destinationName;
    }
    return destinationName + std::string(kNrgEnding);
}

bool NamesFolder(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    if (platform::IsSeparator(name.back())) {
        return true;
    }
    const std::string_view last = platform::SplitPath(name).name;
    return last == "." || last == "..";
}

std::string DestinationInFolder(const std::string& folder, const std::string& sourceName) {
    return platform::JoinPath(folder, DestinationFromSource(std::string(platform::SplitPath(sourceName).name)));
}

platform::Destination DestinationFromArgument(const std::string& sourceName, const std::string& argument) {
    if (argument.empty()) {
        core::FatalError(core::FatalKind::FormatError, kEmptyDestination);
    }
    if (NamesFolder(argument)) {
        return platform::FindDestination(DestinationInFolder(argument, sourceName));
    }
    platform::Destination named = platform::FindDestination(argument);
    if (IsWrittenAsItIs(named) || HasEnding(argument, kNrgEnding)) {
        return named;
    }
    return platform::FindDestination(CompleteDestination(argument));
}

}  // namespace frontend
