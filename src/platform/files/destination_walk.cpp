// Finding the destination's record, alike on every system; the walks themselves are in
// destination_walk_posix.cpp and destination_walk_win32.cpp. They are kept apart from
// destination.h, which is only the record, so that the table of primitives can name the
// walk without the walk's includes leading back to the table.
#include "platform/files/destination.h"

#include "platform/files/primitives.h"

namespace platform {

Destination FindDestination(const std::string& name) {
    return os::Current().walkDestination(name);
}

DestinationKind KindOf(const os::FileFacts& facts) {
    if (!facts.exists) {
        return DestinationKind::Absent;
    }
    if (facts.directory) {
        return DestinationKind::Folder;
    }
    return facts.regular ? DestinationKind::File : DestinationKind::Special;
}

}  // namespace platform
