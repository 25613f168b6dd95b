// The destination's look on Windows, which has no folder handles: the system follows
// the links of the whole path, and every name below is that path.
#include <cerrno>

#include "platform/files/destination.h"
#include "platform/files/paths.h"
#include "platform/files/primitives.h"

namespace platform {

namespace os {

Destination WalkDestination(const std::string& name) {
    Destination destination;
    destination.name = name;
    // A link stays a link: its target is replaced.
    destination.finalName = LinkTarget(name);
    destination.links = destination.finalName == name ? 0 : 1;
    const std::string_view folder = SplitPath(destination.finalName).folder;
    destination.folderName = folder.empty() ? "." : std::string(folder);
    // Only to tell a staging file of the same name in that folder from one elsewhere; a
    // folder that cannot be looked at is refused by the look at the name below.
    FactsOfPath(destination.folderName, destination.folderFacts);
    if (const int error = FactsOfPath(name, destination.facts); error != 0) {
        destination.kind = DestinationKind::Refused;
        destination.error = error;
    } else {
        destination.kind = KindOf(destination.facts);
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
