// What the destination's name is, found once, before anything is written: its chain of
// links followed step by step from a folder held open, in this process's own view of
// the file system, to the folder the name leads to and the last name within it. That
// folder stays open to the end of the run, and the new image is put in place under that
// name in that folder, so a name changed meanwhile can only change what lies in it.
// Nothing below the front end looks at the name again; the kinds of output file are
// started from this record.
#pragma once

#include <string>

#include "platform/files/file_facts.h"
#include "platform/files/file_handle.h"

namespace platform {

enum class DestinationKind {
    Absent,       // nothing of that name in the folder: a new image is made
    File,         // a regular file, replaced by the new image
    Folder,       // a folder, by its form or in fact
    Special,      // a device or a FIFO, written to as it is
    OwnOpenFile,  // one of this process's own open files (/dev/stdout, /dev/fd/N), written as a stream
    Refused,      // the walk stopped: `refusal` or `error` says why
};

// Reasons of the walk's own, where no error number says it.
inline constexpr const char* kLinkIntoAnotherProcess = "Is a link into another process";
inline constexpr const char* kOtherUsersSharedLink = "Is another user's link in a shared folder";

struct Destination {
    std::string name;  // as the user gave it; every report names it
    DestinationKind kind = DestinationKind::Absent;
    FileHandle folder;       // the folder the name leads to, held open (none on Windows)
    std::string folderName;  // that folder's path as walked, for messages; "." for the current one
    std::string finalName;   // the name within `folder` (the whole path on Windows)
    os::FileFacts facts;     // of the entry of that name, links not followed; `exists` false when absent;
                             // of the open file itself for OwnOpenFile
    os::FileFacts folderFacts;
    int links = 0;      // the symbolic links followed on the way
    int openFile = -1;  // OwnOpenFile: the descriptor of this process the name leads to
    const char* refusal = nullptr;
    int error = 0;
};

// Walks the destination's name (through os::Current(), so a test can stand in for it).
Destination FindDestination(const std::string& name);

// The kind of destination an entry of these facts is, looked at without following it.
DestinationKind KindOf(const os::FileFacts& facts);

namespace os {

// Whether the destination is the open file of this process's standard output (also
// through another descriptor of it), which then carries the image and nothing else.
bool IsStandardOutput(const Destination& destination);

// Why the existing file the walk found may not be replaced, as the rename at the end
// would refuse it after the whole copy: a file mounted over the name (EBUSY), as a
// container's bind-mounted file is, or another user's file in a sticky folder of a third
// (EPERM). 0 when it may.
int ReplaceRefusal(const Destination& destination);

}  // namespace os

}  // namespace platform
