// The input file: reads at an offset, through the primitives' table.
#include "platform/files/file.h"

#include <cerrno>
#include <utility>

#include "platform/files/primitives.h"

namespace platform {

InputFile::~InputFile() {
    Close();
}

// The moved-from file is left with -1, so its destructor closes nothing and the descriptor keeps
// one owner.
InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), name_(std::move(other.name_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Self-assignment would otherwise close the very descriptor it is to keep.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

int InputFile::Open(const std::string& path) {
    Close();
    // Set before the attempt, so Name() fits a failed open too; handle_ then stays at the -1 Close
    // left.
    name_ = path;
    int fd = -1;
    if (const int error = os::Current().openForReading(path, fd); error != 0) {
        return error;
    }
    handle_ = fd;
    return 0;
}

int InputFile::Size(std::int64_t& size) {
    return os::Current().fileSize(handle_, size);
}

int InputFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    // The primitive requires an offset that is not negative.
    if (offset < 0) {
        return EINVAL;
    }
    return os::Current().readAt(handle_, offset, buffer, count, done);
}

void InputFile::Close() {
    if (handle_ >= 0) {
        os::Current().close(handle_);
        // Makes a second Close, such as the destructor's, do nothing; name_ stays readable.
        handle_ = -1;
    }
}

}  // namespace platform
