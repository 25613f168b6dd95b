// The one file type of the tool: every operation reports its own result and the file
// knows its name, so a failure can always be reported with the file it concerns.
// Positions are 64-bit everywhere; images of 2 GiB and more are ordinary files here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/kernel_copy/kernel_copy.h"

namespace platform {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing file for binary reading; returns the error number on failure
    // (a directory is refused with EISDIR). Never blocks on a FIFO.
    int Open(const std::string& path);

    // The file's length, found as the position of a seek to its end.
    int Size(std::int64_t& size);

    // Reads up to `count` bytes at `offset`, repeating short reads until the count is
    // reached or the file ends; `done` is what arrived. Returns the error number.
    int ReadAt(std::int64_t offset, void* buffer, std::size_t count, std::size_t& done);

    bool IsOpen() const { return handle_ >= 0; }
    const std::string& Name() const { return name_; }
    int Handle() const { return handle_; }
    void Close();

private:
    int handle_ = -1;
    std::string name_;
};

class OutputFile {
public:
    OutputFile();
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file for binary writing, emptying an existing one. When `keep` is
    // given and names the same file, nothing is emptied and EEXIST is returned: the
    // source image must never be destroyed by writing over it.
    int Create(const std::string& path, const InputFile* keep = nullptr);

    // Starts the file that is to replace `path` (at the end of its symbolic links, so a
    // link stays a link): a new file in the same folder, which Close puts in the place of
    // `path` once everything is written and closed without error, and which is gone if
    // that never happens (a failure, this object destroyed first, the process ending by
    // a signal it can catch or, where the new file has no name until then, by any).
    // Where `path` exists, the new file takes its owner, permissions and extended
    // attributes, as far as the system allows, and its data is forced to stable storage
    // before it takes the old file's place, so that no crash can lose both. An existing
    // `path` is refused before anything is opened for writing: a folder (EISDIR), a file
    // that may not be written (the system's reason), the source `keep` (EEXIST), also
    // when reached through another mount, where it is recognised by its size,
    // modification time and last bytes. A `path` that is a device is written in place,
    // as Create does. Every report names `path`.
    int Replace(const std::string& path, const InputFile* keep = nullptr);

    // Appends through a small buffer; a failure may surface at a later call.
    int Write(const void* data, std::size_t count);

    // Copies `count` bytes of `source` from `offset` on to the end of this file, in the
    // kernel where it can, else through one fixed buffer. Copies go through the kernel
    // until it refuses one, and through the buffer from then on. Where the file system
    // clones, the kernel shares the source's blocks rather than copying them.
    CopyOutcome CopyFrom(InputFile& source, std::int64_t offset, std::uint64_t count);
    // Whether a copy from `offset` on shares the source's whole blocks rather than copying
    // them: a copy before found that this file can share them, and its next byte lies at
    // the same place within a block as the source's byte at `offset`. Such a copy takes
    // about no time however long, so it need not be cut into pieces.
    bool SharesBlocksFrom(std::int64_t offset) const;

    int Flush();
    // Flushes and closes; the result of the close is part of the result. A replacement
    // is renamed over its destination only when all of that succeeded, and else removed;
    // after replacing an existing file, the folder is forced to stable storage too.
    int Close();

    // Bytes appended so far: the file's length and the position of the next byte.
    std::uint64_t BytesWritten() const { return written_; }
    bool IsOpen() const { return handle_ >= 0; }
    const std::string& Name() const { return name_; }

private:
    int WriteThrough(const void* data, std::size_t count);
    CopyOutcome CopyThroughBuffer(InputFile& source, std::int64_t offset, std::uint64_t count);
    // Takes `handle` as the file to append to, from its first byte.
    void Start(int handle);
    // Creates the new file that is to take the place of `path`, unnamed where it can.
    int BeginNew(const std::string& path);
    // Gives the new file a name where it has none yet; the handle must still be open.
    int NameNew();
    // Renames the new file over its target; on success it is no temporary any more.
    int PutNewInPlace();
    // Closes what is open without a flush and removes a replacement not yet in place.
    void Abandon();
    void RemoveTemporary();
    void CloseFolder();

    int handle_ = -1;
    std::string name_;
    // For a new file that is to take the place of another: the folder both are in, the
    // new file's name there (none while it is unnamed) and the name it is to take.
    bool replacing_ = false;
    int folder_ = -1;
    std::string temporary_;
    std::string target_;
    // An existing file is replaced: the new one is forced to stable storage first.
    bool forced_ = false;
    std::uint64_t written_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t buffered_ = 0;
    bool kernelCopy_ = true;
    BlockSharing sharing_ = BlockSharing::Untried;
};

// Size of the one buffer an output file uses for small writes and for copies.
inline constexpr std::size_t kCopyBufferSize = 1 << 20;

}  // namespace platform
