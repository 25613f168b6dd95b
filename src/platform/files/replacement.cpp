// The destination, replaced by a new file beside it only once complete, and only when it
// is not the source image, however it is reached.
#include "platform/files/file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "platform/files/primitives.h"
#include "platform/process/process.h"

namespace platform {

namespace {

#if defined(_WIN32)
constexpr const char* kSeparators = "/\\:";
#else
constexpr const char* kSeparators = "/";
#endif

// A path's folder, with its separator, and its last name; the folder of a bare name is
// empty, and means the current folder.
std::string FolderPart(const std::string& path) {
    const std::size_t separator = path.find_last_of(kSeparators);
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// The last bytes of an image: its trailer, which tells images of one size apart.
constexpr std::size_t kTailBytes = 8;

// Whether `handle`'s file ends in the same bytes as `path`'s, both of `size` bytes; a
// file that cannot be read cannot be told from the source, and counts as the same.
bool SameTail(int handle, const std::string& path, std::int64_t size) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(size, kTailBytes));
    const std::int64_t offset = size - static_cast<std::int64_t>(count);
    std::uint8_t ours[kTailBytes] = {};
    std::uint8_t theirs[kTailBytes] = {};
    std::size_t got = 0;
    if (os::Current().readAt(handle, offset, ours, count, got) != 0 || got != count) {
        return true;
    }
    int fd = -1;
    if (os::Current().openForReading(path, fd) != 0) {
        return true;
    }
    const int error = os::Current().readAt(fd, offset, theirs, count, got);
    os::Current().close(fd);
    return error != 0 || got != count || std::memcmp(ours, theirs, count) == 0;
}

// Whether the existing file `facts` (at `path`) is the source `source`: the same file,
// or the same image seen through another mount (a bind mount, a FUSE view, an overlay's
// lower and merged folders), which gives it other device and inode numbers but the same
// size, modification time and trailer.
bool IsSource(const os::FileFacts& facts, const std::string& path, int source) {
    os::FileFacts kept;
    if (os::Current().factsOfHandle(source, kept) != 0 || !kept.exists) {
        return false;
    }
    if (os::SameFile(facts, kept)) {
        return true;
    }
    return facts.regular && kept.regular && facts.size == kept.size && facts.modifiedSeconds == kept.modifiedSeconds &&
           facts.modifiedNanoseconds == kept.modifiedNanoseconds && SameTail(source, path, kept.size);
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

int OutputFile::BeginNew(const std::string& path) {
    int folder = -1;
    std::string name;
    if (const int error = os::Current().openFolder(path, folder, name); error != 0) {
        return error;
    }
    // A file without a name leaves nothing behind whichever way the process ends; a
    // file system that makes none gets a named one, which the interrupts remove. Where
    // a named one cannot be made either, its reason is the one reported.
    int fd = -1;
    std::string temporary;
    if (os::Current().createUnnamed(folder, fd) != 0) {
        if (const int error = os::Current().createBeside(folder, name, temporary, fd); error != 0) {
            if (folder >= 0) {
                os::Current().close(folder);
            }
            return error;
        }
    }
    Start(fd);
    replacing_ = true;
    folder_ = folder;
    temporary_ = std::move(temporary);
    target_ = std::move(name);
    return 0;
}

int OutputFile::NameNew() {
    return temporary_.empty() ? os::Current().nameUnnamed(handle_, folder_, temporary_) : 0;
}

int OutputFile::PutNewInPlace() {
    if (const int error = os::Current().putInPlace(folder_, temporary_, target_); error != 0) {
        return error;
    }
    const InterruptsHeld held;
    KeepOnInterrupt(folder_, temporary_);
    temporary_.clear();
    return 0;
}

int OutputFile::Replace(const std::string& path, const InputFile* keep) {
    Abandon();
    name_ = path;
    // The system follows the links here, the way an open would, so what it finds is the
    // file a write would reach.
    os::FileFacts facts;
    if (const int error = os::Current().factsOfPath(path, facts); error != 0) {
        return error;
    }
    if (facts.exists) {
        if (facts.directory) {
            return EISDIR;
        }
        if (keep != nullptr && keep->IsOpen() && IsSource(facts, path, keep->Handle())) {
            return EEXIST;
        }
        if (!facts.regular) {
            // A device is no file that could be replaced: it is written to as it is.
            return Create(path, keep);
        }
        if (const int error = os::Current().probeWriting(path); error != 0) {
            return error;
        }
    }
    const std::string target = os::Current().linkTarget(path);
    if (const int error = BeginNew(target); error != 0) {
        return error;
    }
    if (facts.exists) {
        os::Current().copyOwnership(handle_, facts);
        // After the permissions: an access control list holds them too, and its mask
        // would be changed by a later chmod.
        os::Current().copyAttributes(target, handle_);
        forced_ = true;
    }
    return 0;
}

}  // namespace platform
