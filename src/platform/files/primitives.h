// What InputFile and OutputFile need of the operating system, one call per primitive,
// each on a descriptor of the C runtime and each returning the error number it met (0
// for none). Buffering and the choice between the kernel copy and the buffer are the
// same on every system and stay in the file types; primitives_posix.cpp and
// primitives_win32.cpp hold only these, and platform/kernel_copy/ the kernel copy.
//
// The file types call the primitives through a table, as a reader of disc images takes
// its file callbacks: a test copies the system's table and puts its own calls in place
// of the few it makes fail the way a damaged or full disk does, so the failure goes
// through the file types' own error handling; the benchmark puts in a copy of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/file_facts.h"
#include "platform/kernel_copy/kernel_copy.h"

namespace platform::os {

// Opens an existing file for binary reading. A directory is refused with EISDIR, and a
// FIFO without a writer does not hold the open up.
int OpenForReading(const std::string& path, int& handle);

// The file's length, found as the position of a seek to its end.
int FileSize(int handle, std::int64_t& size);

// Reads up to `count` bytes at `offset` (not negative), repeating short reads until the
// count is reached or the file ends; `done` is what arrived, also on a failure.
int ReadAt(int handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& done);

// Opens `path` for binary writing, making it when it is missing, and empties it unless it
// is empty already or has no length to cut (a device). A FIFO without a reader fails
// rather than waiting for one.
int CreateForWriting(const std::string& path, int& handle);

// Writes all `count` bytes unless a write fails; `done` is what got out either way, so a
// copy that fails part way knows how far it came.
int WriteAll(int handle, const void* data, std::size_t count, std::size_t& done);

int Close(int handle);

// ------------------------------------------------- replacing the destination, staging
// The destination is written to a new file in its folder and put in its place only
// when complete; each staging file's name is looked at, a link not followed, and a new
// file put in its place before it is written. These calls serve that. They name files
// within a folder opened once (OpenFolder), so that a name made up beside a long path
// never makes the path too long; on Windows, which has no such folder handles, the
// folder is -1 and every name is a whole path.

// The facts of the file that `path` reaches, links followed. A name that reaches no file
// is no failure: `exists` stays false.
int FactsOfPath(const std::string& path, FileFacts& facts);
int FactsOfHandle(int handle, FileFacts& facts);

// The path at the end of `path`'s chain of symbolic links, reached or not; `path` itself
// when it is no link or the chain cannot be followed (the open then says why). Only
// Windows' walk of the destination needs it; elsewhere the walk reads each link itself.
std::string LinkTarget(const std::string& path);

// Opens the existing file `name` in `folder` for binary reading or writing without
// following a link of that name, emptying nothing; a FIFO does not hold the open up (one
// without a reader fails it with ENXIO).
int OpenIn(int folder, const std::string& name, bool forWriting, int& handle);

// A descriptor of its own for the open file `handle`.
int Duplicate(int handle, int& copy);

// Opens the folder that `path` is in for the calls below, and gives `path`'s name within
// it. The folder is closed with Close.
int OpenFolder(const std::string& path, int& folder, std::string& name);

// Creates a new file for binary writing in `folder` with the permissions `mode` (as the
// umask and the folder's default access control list leave them) that has no name yet
// (O_TMPFILE): nothing of it is left when the process ends before NameUnnamed. Fails
// where the system or the file system makes no such files.
int CreateUnnamed(int folder, std::uint32_t mode, int& handle);

// Gives the unnamed file `handle` a name in `folder` that no file or link there has
// (ReplacementName), recorded for removal on an interrupt from before it exists.
int NameUnnamed(int handle, int folder, std::string& created);

// Creates a new file for binary writing in `folder` with the permissions `mode`, as
// CreateUnnamed does, that is to take the place of `name` there: of a name that no file
// or link there has (ReplacementName), recorded for removal on an interrupt from before
// it exists. `created` is its name.
int CreateBeside(int folder, const std::string& name, std::uint32_t mode, std::string& created, int& handle);

// Gives the file the owner and group of `like`, where the system allows.
void CopyOwnership(int handle, const FileFacts& like);

// Gives the file `handle` the extended attributes of the open file `like`, each where
// the system and the file system allow it, and exactly its access control list: none
// where `like` has none, also when the folder's default list gave the new file one.
// Fails where the list cannot be made the same.
int CopyAttributes(int like, int handle);

// Sets the file's permission bits, the set-user-ID, set-group-ID and sticky bits among them.
int SetMode(int handle, std::uint32_t mode);

// Forces the file's data to stable storage (fdatasync; FlushFileBuffers on Windows).
// A file system that keeps nothing to force is no failure.
int SyncData(int handle);

// Puts `from` in the place of `to`, both in `folder`, replacing a file there in one step.
int PutInPlace(int folder, const std::string& from, const std::string& to);

// Puts `from` in the place of `to`, both in `folder`, but only of what the name held
// when `there` was found: nothing (`exists` false), or that file. Where the name holds
// something else by now, nothing changes and EEXIST is returned. A file system that
// cannot tell (no exchanging or exclusive rename) has the name replaced as PutInPlace
// does.
int PutInPlaceOf(int folder, const std::string& from, const std::string& to, const FileFacts& there);

// Forces the folder's names, a rename just made among them, to stable storage. A folder
// that cannot be forced (one the user may not read, a file system without) is no
// failure; on Windows the rename itself was written through.
int SyncFolder(int folder);

int RemoveFile(int folder, const std::string& name);

// The facts of the entry `name` in `folder` itself: a link is not followed, and is
// neither a regular file nor a folder. A name that holds nothing is no failure: `exists`
// stays false.
int FactsOfEntry(int folder, const std::string& name, FileFacts& facts);

// Opens the entry `name` in `folder` for binary reading, refusing a link rather than
// following it, and without waiting on a FIFO.
int OpenEntryForReading(int folder, const std::string& name, int& handle);

// Whether the file belongs to the user running the tool. On Windows, whose file facts
// carry no owner, every file does.
bool OwnedByUser(const FileFacts& facts);

// Whether two names within one folder are the same name, as the system compares them.
bool SameName(const std::string& first, const std::string& second);

// For the implementations of CreateBeside and NameUnnamed: a name in the folder of
// `path` (none for a bare name) for a new file, different at every call.
std::string ReplacementName(const std::string& path);

}  // namespace platform::os

namespace platform {
// The record of destination.h; the table only names the walk that fills it, and so does
// not need the record's own includes.
struct Destination;
}  // namespace platform

namespace platform::os {

// The system's walk of the destination's name, behind FindDestination (destination.h).
Destination WalkDestination(const std::string& name);

// The primitives above and the kernel copy's, as the file types reach them: nothing
// calls one but through Current(), and the kernel copy gets its two sharing calls handed
// down from here (kernel_copy.h's SharingCalls), so that it stays below the file types.
// Each entry starts as the system's own call, so a copy of System() with a few entries
// put in stands in for just those.
struct Primitives {
    decltype(&OpenForReading) openForReading = OpenForReading;
    decltype(&FileSize) fileSize = FileSize;
    decltype(&ReadAt) readAt = ReadAt;
    decltype(&CreateForWriting) createForWriting = CreateForWriting;
    decltype(&WriteAll) writeAll = WriteAll;
    decltype(&Close) close = Close;
    decltype(&CopyInKernel) copyInKernel = CopyInKernel;
    decltype(&CloneBlocks) cloneBlocks = CloneBlocks;
    decltype(&CopyRange) copyRange = CopyRange;
    decltype(&FactsOfPath) factsOfPath = FactsOfPath;
    decltype(&FactsOfHandle) factsOfHandle = FactsOfHandle;
    decltype(&OpenIn) openIn = OpenIn;
    decltype(&Duplicate) duplicate = Duplicate;
    decltype(&WalkDestination) walkDestination = WalkDestination;
    decltype(&OpenFolder) openFolder = OpenFolder;
    decltype(&CreateUnnamed) createUnnamed = CreateUnnamed;
    decltype(&NameUnnamed) nameUnnamed = NameUnnamed;
    decltype(&CreateBeside) createBeside = CreateBeside;
    decltype(&CopyOwnership) copyOwnership = CopyOwnership;
    decltype(&CopyAttributes) copyAttributes = CopyAttributes;
    decltype(&SetMode) setMode = SetMode;
    decltype(&SyncData) syncData = SyncData;
    decltype(&PutInPlace) putInPlace = PutInPlace;
    decltype(&PutInPlaceOf) putInPlaceOf = PutInPlaceOf;
    decltype(&SyncFolder) syncFolder = SyncFolder;
    decltype(&RemoveFile) removeFile = RemoveFile;
    decltype(&FactsOfEntry) factsOfEntry = FactsOfEntry;
    decltype(&OpenEntryForReading) openEntryForReading = OpenEntryForReading;
};

// The system's own primitives.
const Primitives& System();

// The primitives the file types call: the system's, unless a ScopedPrimitives lives.
const Primitives& Current();

// Puts `primitives` in the place of the current ones while it lives. Files opened before
// are served by the new table too; `primitives` must outlive this.
class ScopedPrimitives {
public:
    explicit ScopedPrimitives(const Primitives& primitives);
    ~ScopedPrimitives();
    ScopedPrimitives(const ScopedPrimitives&) = delete;
    ScopedPrimitives& operator=(const ScopedPrimitives&) = delete;

private:
    const Primitives* previous_;
};

}  // namespace platform::os
