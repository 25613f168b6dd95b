// The destination's look on Windows, which has no folder handles: the system follows
// the links of the whole path, and every name below is that path.
#include <cerrno>

#include "platform/files/destination.h"
#include "platform/files/paths.h"
#include "platform/files/primitives.h"

namespace platform {

Destination FindDestination(const std::string& name) {
    return os::Current().walkDestination(name);
}

namespace os {

Destination WalkDestination(const std::string& name) {
    Destination destination;
    destination.name = name;
    // A link stays a link: its target is replaced.
    destination.finalName = LinkTarget(name);
    const std::string_view folder = SplitPath(destination.finalName).folder;
    destination.folderName = folder.empty() ? "." : std::string(folder);
    if (const int error = FactsOfPath(name, destination.facts); error != 0) {
        destination.kind = DestinationKind::Refused;
        destination.error = error;
    } else if (!destination.facts.exists) {
        destination.kind = DestinationKind::Absent;
    } else if (destination.facts.directory) {
        destination.kind = DestinationKind::Folder;
    } else if (destination.facts.regular) {
        destination.kind = DestinationKind::File;
    } else {
        destination.kind = DestinationKind::Special;
    }
    return destination;
}

bool IsStandardOutput(const Destination&) {
    return false;
}

int ReplaceRefusal(const Destination&) {
    return 0;
}

}  // namespace os

}  // namespace platform
