// The destination's record, alike on every system; the walks that fill it are in
// destination_posix.cpp and destination_win32.cpp.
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
