// A descriptor that is closed when its holder goes: a folder held open for the length of
// a run, or an old file whose facts are copied at the end of one.
#pragma once

#include <utility>

namespace platform {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int handle) : handle_(handle) {}
    ~FileHandle() { Reset(); }
    FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.handle_, -1));
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int Get() const { return handle_; }
    bool IsOpen() const { return handle_ >= 0; }
    // Closes what is held, and holds `handle` from then on.
    void Reset(int handle = -1);
    // Lets go of what is held without closing it, and returns it.
    int Release() { return std::exchange(handle_, -1); }

private:
    int handle_ = -1;
};

}  // namespace platform
