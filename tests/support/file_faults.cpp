#include "support/file_faults.h"

#include <unistd.h>
#include <cassert>
#include <map>
#include <utility>

#include "platform/files/destination.h"

namespace fixture {

namespace {

using platform::CopyOutcome;
namespace os = platform::os;

struct OpenFile {
    std::string name;
    std::uint64_t written = 0;  // output files are only appended to: the next byte's place
};

struct Injection {
    CopyWay way = CopyWay::Kernel;
    std::optional<FileFault> fault;
    os::Primitives wrapped;         // the table the failing calls wrap
    os::Primitives injected;        // that table with the failing calls in place
    std::map<int, OpenFile> files;  // by descriptor, those opened while the injection lives
    // By descriptor, the folders opened for a new file, with the path of the file.
    std::map<int, std::string> folders;
};

// The one injection of the process, while a FaultyFiles lives.
std::optional<Injection> injection;

OpenFile* Find(int handle) {
    const auto found = injection->files.find(handle);
    return found != injection->files.end() ? &found->second : nullptr;
}

// The fault, when it is one of `operation` on the file of that name, or behind `handle`.
const FileFault* FaultOn(FileOperation operation, const std::string& name) {
    const std::optional<FileFault>& fault = injection->fault;
    return fault && fault->operation == operation && fault->file == name ? &*fault : nullptr;
}

const FileFault* FaultOn(FileOperation operation, int handle) {
    const OpenFile* file = Find(handle);
    return file != nullptr ? FaultOn(operation, file->name) : nullptr;
}

// When `fault` lies among the `count` bytes from `position` on: how many come before it.
std::optional<std::uint64_t> BytesBefore(const FileFault* fault, std::uint64_t position, std::uint64_t count) {
    if (fault == nullptr || fault->at < position || fault->at - position >= count) {
        return std::nullopt;
    }
    return fault->at - position;
}

std::uint64_t WrittenTo(int handle) {
    const OpenFile* file = Find(handle);
    return file != nullptr ? file->written : 0;
}

void Wrote(int handle, std::uint64_t bytes) {
    if (OpenFile* file = Find(handle)) {
        file->written += bytes;
    }
}

int OpenForReading(const std::string& path, int& handle) {
    if (const FileFault* fault = FaultOn(FileOperation::Open, path)) {
        return fault->error;
    }
    const int error = injection->wrapped.openForReading(path, handle);
    if (error == 0) {
        injection->files[handle] = OpenFile{path};
    }
    return error;
}

int FileSize(int handle, std::int64_t& size) {
    if (const FileFault* fault = FaultOn(FileOperation::Size, handle)) {
        return fault->error;
    }
    return injection->wrapped.fileSize(handle, size);
}

int ReadAt(int handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    const auto before = BytesBefore(FaultOn(FileOperation::Read, handle), static_cast<std::uint64_t>(offset), count);
    if (!before) {
        return injection->wrapped.readAt(handle, offset, buffer, count, done);
    }
    const int error = injection->wrapped.readAt(handle, offset, buffer, static_cast<std::size_t>(*before), done);
    return error != 0 ? error : injection->fault->error;
}

int CreateForWriting(const std::string& path, int& handle) {
    if (const FileFault* fault = FaultOn(FileOperation::Create, path)) {
        return fault->error;
    }
    const int error = injection->wrapped.createForWriting(path, handle);
    if (error == 0) {
        injection->files[handle] = OpenFile{path};
    }
    return error;
}

int WriteAll(int handle, const void* data, std::size_t count, std::size_t& done) {
    const auto before = BytesBefore(FaultOn(FileOperation::Write, handle), WrittenTo(handle), count);
    const int error =
        injection->wrapped.writeAll(handle, data, before ? static_cast<std::size_t>(*before) : count, done);
    Wrote(handle, done);
    return error != 0 || !before ? error : injection->fault->error;
}

int Close(int handle) {
    const FileFault* fault = FaultOn(FileOperation::Close, handle);
    if (fault != nullptr && WrittenTo(handle) > fault->at) {
        // The write-back of the last bytes failed: the disk never got them.
        [[maybe_unused]] const int cut = ::ftruncate(handle, static_cast<off_t>(fault->at));
        assert(cut == 0);
    }
    injection->files.erase(handle);
    injection->folders.erase(handle);
    const int error = injection->wrapped.close(handle);
    return error != 0 || fault == nullptr ? error : fault->error;
}

os::KernelCopy CopyInKernel(int source, std::int64_t offset, int destination, std::uint64_t position,
                            std::uint64_t count, platform::BlockSharing& sharing, const os::SharingCalls& calls) {
    os::KernelCopy result;
    if (injection->way == CopyWay::Buffered) {
        result.refused = true;
        return result;
    }
    // A fault on either side stops the copy there, with the failure of that side.
    std::optional<std::uint64_t> before;
    CopyOutcome::Status status = CopyOutcome::Status::Done;
    if ((before = BytesBefore(FaultOn(FileOperation::Read, source), static_cast<std::uint64_t>(offset), count))) {
        status = injection->fault->error != 0 ? CopyOutcome::Status::ReadFailed : CopyOutcome::Status::SourceEnded;
    } else if ((before = BytesBefore(FaultOn(FileOperation::Write, destination), WrittenTo(destination), count))) {
        status = CopyOutcome::Status::WriteFailed;
    }
    result =
        injection->wrapped.copyInKernel(source, offset, destination, position, before.value_or(count), sharing, calls);
    Wrote(destination, result.outcome.copied);
    if (before && !result.refused && result.outcome.status == CopyOutcome::Status::Done) {
        result.outcome.status = status;
        result.outcome.error = injection->fault->error;
    }
    return result;
}

// A new file that is to take the place of `path` goes by `path`'s name, as the messages
// do: the name its folder was opened for, or the destination's name its walk led there.
platform::Destination WalkDestination(const std::string& name) {
    platform::Destination destination = injection->wrapped.walkDestination(name);
    if (destination.folder.IsOpen()) {
        injection->folders[destination.folder.Get()] = name;
    }
    return destination;
}

int OpenFolder(const std::string& path, int& folder, std::string& name) {
    const int error = injection->wrapped.openFolder(path, folder, name);
    if (error == 0) {
        injection->folders[folder] = path;
    }
    return error;
}

std::string PathFor(int folder, const std::string& name) {
    const auto found = injection->folders.find(folder);
    return found != injection->folders.end() ? found->second : name;
}

// Records a new file by `path` once it is made.
int Created(int error, const std::string& path, int handle) {
    if (error == 0) {
        injection->files[handle] = OpenFile{path};
    }
    return error;
}

int CreateUnnamed(int folder, std::uint32_t mode, int& handle) {
    const std::string path = PathFor(folder, {});
    if (const FileFault* fault = FaultOn(FileOperation::Create, path)) {
        return fault->error;
    }
    const int error = injection->wrapped.createUnnamed(folder, mode, handle);
    return Created(error, path, handle);
}

int CreateBeside(int folder, const std::string& name, std::uint32_t mode, std::string& created, int& handle) {
    const std::string path = PathFor(folder, name);
    if (const FileFault* fault = FaultOn(FileOperation::Create, path)) {
        return fault->error;
    }
    const int error = injection->wrapped.createBeside(folder, name, mode, created, handle);
    return Created(error, path, handle);
}

// A staging file's earlier content, opened for its first bytes, goes by the name its
// folder was opened for.
int OpenEntryForReading(int folder, const std::string& name, int& handle) {
    const std::string path = PathFor(folder, name);
    if (const FileFault* fault = FaultOn(FileOperation::Open, path)) {
        return fault->error;
    }
    const int error = injection->wrapped.openEntryForReading(folder, name, handle);
    return Created(error, path, handle);
}

int SyncData(int handle) {
    if (const FileFault* fault = FaultOn(FileOperation::Sync, handle)) {
        return fault->error;
    }
    return injection->wrapped.syncData(handle);
}

int SyncFolder(int folder) {
    if (const FileFault* fault = FaultOn(FileOperation::SyncFolder, PathFor(folder, {}))) {
        return fault->error;
    }
    return injection->wrapped.syncFolder(folder);
}

// The system's table with the calls that can fail here put in; the rest stay the
// system's own.
os::Primitives Injected(const os::Primitives& wrapped) {
    os::Primitives injected = wrapped;
    injected.openForReading = OpenForReading;
    injected.fileSize = FileSize;
    injected.readAt = ReadAt;
    injected.createForWriting = CreateForWriting;
    injected.writeAll = WriteAll;
    injected.close = Close;
    injected.copyInKernel = CopyInKernel;
    injected.openFolder = OpenFolder;
    injected.createUnnamed = CreateUnnamed;
    injected.createBeside = CreateBeside;
    injected.syncData = SyncData;
    injected.syncFolder = SyncFolder;
    injected.walkDestination = WalkDestination;
    injected.openEntryForReading = OpenEntryForReading;
    return injected;
}

}  // namespace

FaultyFiles::FaultyFiles(CopyWay way, std::optional<FileFault> fault) {
    assert(!injection && "one FaultyFiles at a time");
    injection.emplace(Injection{way, std::move(fault), os::Current(), Injected(os::Current()), {}, {}});
    swap_.emplace(injection->injected);
}

FaultyFiles::~FaultyFiles() {
    swap_.reset();
    injection.reset();
}

}  // namespace fixture
