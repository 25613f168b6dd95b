#include "frontend/naming.h"

#include <cctype>

#include "core/fatal_error.h"
#include "platform/files/primitives.h"

namespace frontend {

namespace {

constexpr std::string_view kCdiEnding = ".cdi";
constexpr std::string_view kNrgEnding = ".nrg";

// Windows takes either slash between the parts of a path, and a drive letter's colon
// ends the part before a name ("C:disc.cdi").
#if defined(_WIN32)
constexpr std::string_view kSeparators = "/\\";
constexpr std::string_view kPartEnds = "/\\:";
constexpr char kJoin = '\\';
#else
constexpr std::string_view kSeparators = "/";
constexpr std::string_view kPartEnds = "/";
constexpr char kJoin = '/';
#endif

constexpr const char* kEmptyDestination =
    "Empty destination name\n\nName the image to write, or leave the second argument out";

std::string_view LastPart(std::string_view name, std::string_view partEnds) {
    const std::size_t end = name.find_last_of(partEnds);
    return end == std::string_view::npos ? name : name.substr(end + 1);
}

// A device or a FIFO cannot be replaced by a new file, and a name with ".nrg" appended
// would be a regular file beside it (inside /dev, for a user who runs as root).
bool NamesSpecialFile(const std::string& name) {
    platform::os::FileFacts facts;
    if (platform::os::Current().factsOfPath(name, facts) != 0) {
        // Whatever stops a look at it stops the open too, which then says why.
        return false;
    }
    return facts.exists && !facts.regular && !facts.directory;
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
    if (kSeparators.find(name.back()) != std::string_view::npos) {
        return true;
    }
    const std::string_view last = LastPart(name, kSeparators);
    return last == "." || last == "..";
}

std::string DestinationInFolder(const std::string& folder, const std::string& sourceName) {
    std::string destination = folder;
    if (!destination.empty() && kSeparators.find(destination.back()) == std::string_view::npos) {
        destination += kJoin;
    }
    return destination + DestinationFromSource(std::string(LastPart(sourceName, kPartEnds)));
}

std::string DestinationFromArgument(const std::string& sourceName, const std::string& argument) {
    if (argument.empty()) {
        core::FatalError(core::FatalKind::FormatError, kEmptyDestination);
    }
    if (NamesFolder(argument)) {
        return DestinationInFolder(argument, sourceName);
    }
    if (NamesSpecialFile(argument)) {
        return argument;
    }
    return CompleteDestination(argument);
}

}  // namespace frontend
