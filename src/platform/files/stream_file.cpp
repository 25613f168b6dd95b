// A destination that is an open file already: written to as it is, from where it stands,
// with nothing made beside it and nothing renamed.
#include <cerrno>

#include "platform/files/file.h"
#include "platform/files/primitives.h"

namespace platform {

StartResult StreamFile::Open(const Destination& destination, const InputFile& source) {
    CloseHandle();
    name_ = destination.name;
    int fd = -1;
    // This process's own open file is written through a descriptor of its own, so that
    // the close at the end leaves the one it was given open; a device or a FIFO is
    // opened under its name in the folder the walk reached, never through a link put
    // there since.
    const int error = destination.kind == DestinationKind::OwnOpenFile
                          ? os::Current().duplicate(destination.openFile, fd)
                          : os::Current().openIn(destination.folder.Get(), destination.finalName, true, fd);
    if (error != 0) {
        return {error};
    }
    os::FileFacts facts;
    os::FileFacts kept;
    if (const int factsError = os::Current().factsOfHandle(fd, facts); factsError != 0) {
        os::Current().close(fd);
        return {factsError};
    }
    if (source.IsOpen() && os::Current().factsOfHandle(source.Handle(), kept) == 0 && os::SameFile(facts, kept)) {
        os::Current().close(fd);
        return {0, true};
    }
    Start(fd);
    // A regular file given as an open file (standard output sent to a file) may stand
    // anywhere in it; the bytes go where it stands, one after the other.
    if (facts.regular) {
        RefuseKernelCopy();
    }
    return {};
}

}  // namespace platform
