// New files that take the place of others: the image, made beside the destination and
// put in its place only once complete, and only when the destination is not the source
// image, however it is reached; and the staging files, each a new file put in place
// before it is written.
#include "platform/files/file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/files/new_file.h"
#include "platform/files/paths.h"
#include "platform/files/primitives.h"
#include "platform/process/process.h"

namespace platform {

namespace {

std::string FolderPart(const std::string& path) {
    return std::string(SplitPath(path).folder);
}

// The bytes compared at each end of an image: the start holds the first track's data,
// the end the trailer and, in most images, the whole header.
constexpr std::size_t kEndBytes = 64 * 1024;

// Whether `ours` (the source) and `theirs` hold the same bytes at both ends, both of
// `size` bytes; a file that cannot be read cannot be told from the source, and counts as
// the same.
bool SameEnds(int ours, int theirs, std::int64_t size) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(size, kEndBytes));
    std::vector<std::uint8_t> a(count);
    std::vector<std::uint8_t> b(count);
    for (const std::int64_t offset : {std::int64_t{0}, size - static_cast<std::int64_t>(count)}) {
        std::size_t gotOurs = 0;
        std::size_t gotTheirs = 0;
        if (os::Current().readAt(ours, offset, a.data(), count, gotOurs) != 0 || gotOurs != count ||
            os::Current().readAt(theirs, offset, b.data(), count, gotTheirs) != 0 || gotTheirs != count) {
            return true;
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// Whether the existing file the walk found is the source `source`: the same file, or
// the same image seen through another mount (a bind mount of another file system, a
// FUSE view, an overlay's lower and merged folders), which gives it other device and
// inode numbers but the same size, modification time and bytes. Another file on the
// same device is never the source, however alike: a copy kept with its times (cp -p,
// rsync -a, tar) is replaced as any other file.
bool IsSource(const Destination& destination, const InputFile& source) {
    os::FileFacts kept;
    if (!source.IsOpen() || os::Current().factsOfHandle(source.Handle(), kept) != 0 || !kept.exists) {
        return false;
    }
    const os::FileFacts& facts = destination.facts;
    if (os::SameFile(facts, kept)) {
        return true;
    }
    if (facts.device == kept.device || !facts.regular || !kept.regular || facts.size != kept.size ||
        facts.modifiedSeconds != kept.modifiedSeconds || facts.modifiedNanoseconds != kept.modifiedNanoseconds) {
        return false;
    }
    int fd = -1;
    if (os::Current().openIn(destination.folder.Get(), destination.finalName, false, fd) != 0) {
        return true;
    }
    const bool same = SameEnds(source.Handle(), fd, kept.size);
    os::Current().close(fd);
    return same;
}

}  // namespace

namespace os {

// A name in the folder of `path` that no other run picks: random where the system gives
// randomness, else from the time; the exclusive creation makes sure either way.
std::string ReplacementName(const std::string& path) {
    static std::uint64_t state = [] {
        std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            seed ^= (std::uint64_t{device()} << 32) | device();
        } catch (...) {
        }
        return seed;
    }();
    state = state * 6364136223846793005u + 1442695040888963407u;
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(state >> 32));
    return FolderPart(path) + ".quillon-" + suffix + ".part";
}

}  // namespace os

namespace {

// Renames the new file over `target`; on success it is no temporary any more.
int PutNewInPlace(int folder, std::string& temporary, const std::string& target) {
    if (const int error = os::Current().putInPlace(folder, temporary, target); error != 0) {
        return error;
    }
    const InterruptsHeld held;
    KeepOnInterrupt(folder, temporary);
    temporary.clear();
    return 0;
}

void RemoveNew(int folder, std::string& temporary) {
    if (temporary.empty()) {
        return;
    }
    const InterruptsHeld held;
    os::Current().removeFile(folder, temporary);
    KeepOnInterrupt(folder, temporary);
    temporary.clear();
}

// The permissions a new file of its own gets: all that the umask or the folder's
// default access control list let through.
constexpr std::uint32_t kNewFileMode = 0666;
// A new image that is to replace an old one is the user's alone until it takes the old
// one's permissions, just before it takes its place: where it has a name from the start,
// anyone could open it meanwhile.
constexpr std::uint32_t kPrivateMode = 0600;

}  // namespace

ImageFile::~ImageFile() {
    Abandon();
}

void ImageFile::Abandon() {
    CloseHandle();
    RemoveTemporary();
    folder_.Reset();
    old_.Reset();
}

void ImageFile::RemoveTemporary() {
    RemoveNew(folder_.Get(), temporary_);
}

int ImageFile::BeginNew(std::uint32_t mode) {
    int fd = -1;
    if (const int error = MakeNew(folder_.Get(), target_, mode, temporary_, fd); error != 0) {
        return error;
    }
    Start(fd);
    return 0;
}

int ImageFile::TakeOldFacts() {
    if (!old_.IsOpen()) {
        return 0;
    }
    os::Current().copyOwnership(handle_, oldFacts_);
    // After the owner, which a change would clear the set-user-ID bit for, and after the
    // access control list, whose mask the permissions' group bits are.
    if (const int error = os::Current().copyAttributes(old_.Get(), handle_); error != 0) {
        return error;
    }
    const int error = os::Current().setMode(handle_, oldFacts_.mode);
    old_.Reset();
    return error;
}

StartResult ImageFile::Replace(Destination destination, const InputFile& source) {
    Abandon();
    name_ = destination.name;
    folderNotForced_ = 0;
    if (destination.kind == DestinationKind::Folder) {
        return {EISDIR};
    }
    const bool existing = destination.kind == DestinationKind::File;
    if (existing) {
        if (IsSource(destination, source)) {
            return {0, true};
        }
        if (const int error = os::ReplaceRefusal(destination); error != 0) {
            return {error};
        }
        // The open is the test that the user may write the file, and what it opens is
        // the file whose facts the new image takes: the one of that name in that folder,
        // never what a link put there since would lead to.
        int fd = -1;
        if (const int error = os::Current().openIn(destination.folder.Get(), destination.finalName, true, fd);
            error != 0) {
            return {error};
        }
        old_.Reset(fd);
        if (const int error = os::Current().factsOfHandle(fd, oldFacts_); error != 0) {
            old_.Reset();
            return {error};
        }
    }
    folder_ = std::move(destination.folder);
    folderName_ = std::move(destination.folderName);
    target_ = std::move(destination.finalName);
    if (const int error = BeginNew(existing ? kPrivateMode : kNewFileMode); error != 0) {
        Abandon();
        return {error};
    }
    return {};
}

int ImageFile::Close() {
    if (handle_ < 0) {
        return 0;
    }
    // Only a complete file takes the destination's place; anything less goes. An old
    // file is only let go once the new one's bytes are on the disk: renamed over it
    // first, a crash could leave the new name with none of them.
    const bool forced = old_.IsOpen();
    int error = Flush();
    if (error == 0) {
        error = TakeOldFacts();
    }
    if (error == 0 && forced) {
        error = os::Current().syncData(handle_);
    }
    if (error == 0) {
        error = NameNew(handle_, folder_.Get(), temporary_);
    }
    const int closeError = os::Current().close(handle_);
    handle_ = -1;
    if (error == 0) {
        error = closeError;
    }
    if (error == 0) {
        error = PutNewInPlace(folder_.Get(), temporary_, target_);
    }
    if (error == 0 && forced) {
        folderNotForced_ = os::Current().syncFolder(folder_.Get());
    }
    Abandon();
    return error;
}

}  // namespace platform
