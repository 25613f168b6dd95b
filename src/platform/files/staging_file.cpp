#include "platform/files/staging_file.h"

#include <cerrno>
#include <utility>

#include "platform/files/new_file.h"
#include "platform/process/process.h"

namespace platform {

int StagingFile::Look(const std::string& path, os::FileFacts& entry, os::FileFacts& folder) {
    folder_.Reset();
    path_ = path;
    entry = looked_ = os::FileFacts{};
    folder = os::FileFacts{};
    int held = -1;
    if (const int error = os::Current().openFolder(path, held, entry_); error != 0) {
        return error;
    }
    folder_.Reset(held);
    // Windows holds no folder open; a staging file's bare name lies in the current one.
    const int folderError =
        folder_.IsOpen() ? os::Current().factsOfHandle(folder_.Get(), folder) : os::Current().factsOfPath(".", folder);
    if (folderError != 0) {
        return folderError;
    }
    if (const int error = os::Current().factsOfEntry(folder_.Get(), entry_, looked_); error != 0) {
        return error;
    }
    entry = looked_;
    return 0;
}

int StagingFile::ReadStart(void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    int fd = -1;
    if (const int error = os::Current().openEntryForReading(folder_.Get(), entry_, fd); error != 0) {
        return error;
    }
    os::FileFacts opened;
    int error = os::Current().factsOfHandle(fd, opened);
    if (error == 0 && !(opened.regular && os::SameFile(opened, looked_))) {
        error = EAGAIN;
    }
    if (error == 0) {
        error = os::Current().readAt(fd, 0, buffer, count, done);
    }
    os::Current().close(fd);
    return error;
}

// A record anyone may read, as the umask and the folder's default access control list
// allow: it holds nothing that is not in the image too.
constexpr std::uint32_t kStagingFileMode = 0666;

int StagingFile::Make() {
    // The new file is made under a name of its own (where the system makes files without
    // a name, it gets that name only now) and then renamed over the staging file's name,
    // so that what had the name is replaced, never opened, followed or emptied; and only
    // what the look found there, so that nothing put there since is lost.
    int fd = -1;
    std::string temporary;
    int error = MakeNew(folder_.Get(), entry_, kStagingFileMode, temporary, fd);
    if (error != 0) {
        return error;
    }
    error = NameNew(fd, folder_.Get(), temporary);
    if (error == 0) {
        error = os::Current().factsOfHandle(fd, made_);
    }
    if (error == 0) {
        error = os::Current().putInPlaceOf(folder_.Get(), temporary, entry_, looked_);
    }
    if (error == 0) {
        handle_.Reset(fd);
    } else {
        made_ = os::FileFacts{};
        os::Current().close(fd);
    }
    if (!temporary.empty()) {
        const InterruptsHeld held;
        if (error != 0) {
            os::Current().removeFile(folder_.Get(), temporary);
        }
        KeepOnInterrupt(folder_.Get(), temporary);
    }
    return error;
}

int StagingFile::Write(const void* data, std::size_t count) {
    if (!handle_.IsOpen()) {
        return EBADF;
    }
    std::size_t done = 0;
    return os::Current().writeAll(handle_.Get(), data, count, done);
}

int StagingFile::Close() {
    if (!handle_.IsOpen()) {
        return 0;
    }
    return os::Current().close(handle_.Release());
}

void StagingFile::Remove() {
    os::FileFacts there;
    if (made_.exists && os::Current().factsOfEntry(folder_.Get(), entry_, there) == 0 && os::SameFile(there, made_)) {
        os::Current().removeFile(folder_.Get(), entry_);
    }
    made_ = os::FileFacts{};
}

}  // namespace platform
