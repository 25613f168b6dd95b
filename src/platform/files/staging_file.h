// A staging file: a record beside the conversion that must never cost anything, neither
// the conversion nor anybody's file. Its name is looked at first, without following a
// link, so that the caller can tell whether what has the name may go; only then is a new
// file made and put in the place of the name, and written once. What had the name
// before is never opened for writing, and a file that cannot be written whole is taken
// away again.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files/file_handle.h"
#include "platform/files/primitives.h"

namespace platform {

class StagingFile {
public:
    // Opens the folder of `path` (the current one for a bare name) and looks at the
    // entry of `path`'s name there, a link not followed: `entry` tells what it is,
    // `folder` which folder it is in. Returns the error number of a failed look.
    int Look(const std::string& path, os::FileFacts& entry, os::FileFacts& folder);

    // Reads up to `count` bytes from the start of the entry looked at, a regular file,
    // opened without following a link; `done` is what arrived. An entry that is no longer
    // the file looked at (EAGAIN) is not read.
    int ReadStart(void* buffer, std::size_t count, std::size_t& done);

    // Makes a new file and puts it in the place of the name, of what the look found there
    // (EEXIST where the name holds something else by now); where that fails, the name
    // stays as it was.
    int Make();

    // Writes all `count` bytes to the file made, unbuffered.
    int Write(const void* data, std::size_t count);

    // Closes the file made, if one was; the result of the close is the result.
    int Close();

    // Removes the file made, when the name still leads to it: a file put in its place
    // since stays.
    void Remove();

    bool IsOpen() const { return handle_.IsOpen(); }
    const std::string& Name() const { return path_; }
    // The name within its folder.
    const std::string& EntryName() const { return entry_; }

private:
    std::string path_;
    FileHandle folder_;     // the folder of `path_`, held from the look on (none on Windows)
    std::string entry_;     // the name within the folder
    os::FileFacts looked_;  // what had the name at the look
    FileHandle handle_;     // the file made, once it is
    os::FileFacts made_;
};

}  // namespace platform
