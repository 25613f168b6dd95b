#include "platform/files/staging_file.h"

#include <cerrno>
#include <utility>

#include "platform/process/process.h"

namespace platform {

StagingFile::~StagingFile() {
    Close();
    CloseFolder();
}

StagingFile::StagingFile(StagingFile&& other) noexcept
    : path_(std::move(other.path_)),
      folder_(std::exchange(other.folder_, -1)),
      entry_(std::move(other.entry_)),
      looked_(other.looked_),
      handle_(std::exchange(other.handle_, -1)),
      made_(std::exchange(other.made_, {})) {}

StagingFile& StagingFile::operator=(StagingFile&& other) noexcept {
    if (this != &other) {
        Close();
        CloseFolder();
        path_ = std::move(other.path_);
        folder_ = std::exchange(other.folder_, -1);
        entry_ = std::move(other.entry_);
        looked_ = other.looked_;
        handle_ = std::exchange(other.handle_, -1);
        made_ = std::exchange(other.made_, {});
    }
    return *this;
}

void StagingFile::CloseFolder() {
    if (folder_ >= 0) {
        os::Current().close(folder_);
        folder_ = -1;
    }
}

int StagingFile::Look(const std::string& path, os::FileFacts& entry, os::FileFacts& folder) {
    CloseFolder();
    path_ = path;
    entry = looked_ = os::FileFacts{};
    folder = os::FileFacts{};
    if (const int error = os::Current().openFolder(path, folder_, entry_); error != 0) {
        return error;
    }
    // Windows holds no folder open; a staging file's bare name lies in the current one.
    const int folderError =
        folder_ >= 0 ? os::Current().factsOfHandle(folder_, folder) : os::Current().factsOfPath(".", folder);
    if (folderError != 0) {
        return folderError;
    }
    if (const int error = os::Current().factsOfEntry(folder_, entry_, looked_); error != 0) {
        return error;
    }
    entry = looked_;
    return 0;
}

int StagingFile::ReadStart(void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    int fd = -1;
    if (const int error = os::Current().openEntryForReading(folder_, entry_, fd); error != 0) {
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
    const bool unnamed = os::Current().createUnnamed(folder_, kStagingFileMode, fd) == 0;
    int error = unnamed ? os::Current().nameUnnamed(fd, folder_, temporary)
                        : os::Current().createBeside(folder_, entry_, kStagingFileMode, temporary, fd);
    if (error != 0) {
        if (unnamed) {
            os::Current().close(fd);
        }
        return error;
    }
    error = os::Current().factsOfHandle(fd, made_);
    if (error == 0) {
        error = os::Current().putInPlaceOf(folder_, temporary, entry_, looked_);
    }
    const InterruptsHeld held;
    if (error != 0) {
        made_ = os::FileFacts{};
        os::Current().close(fd);
        os::Current().removeFile(folder_, temporary);
    } else {
        handle_ = fd;
    }
    KeepOnInterrupt(folder_, temporary);
    return error;
}

int StagingFile::Write(const void* data, std::size_t count) {
    if (handle_ < 0) {
        return EBADF;
    }
    std::size_t done = 0;
    return os::Current().writeAll(handle_, data, count, done);
}

int StagingFile::Close() {
    if (handle_ < 0) {
        return 0;
    }
    return os::Current().close(std::exchange(handle_, -1));
}

void StagingFile::Remove() {
    os::FileFacts there;
    if (made_.exists && os::Current().factsOfEntry(folder_, entry_, there) == 0 && os::SameFile(there, made_)) {
        os::Current().removeFile(folder_, entry_);
    }
    made_ = os::FileFacts{};
}

}  // namespace platform
