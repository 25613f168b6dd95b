// The one file type of the tool: every operation reports its own result and the file
// knows its name, so a failure can always be reported with the file it concerns.
// Positions are 64-bit everywhere; images of 2 GiB and more are ordinary files here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/destination.h"
#include "platform/files/file_facts.h"
#include "platform/files/file_handle.h"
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

// What starting an output file came to: begun, refused because the file named is the
// source image (which is never written), or failed for the system's reason.
struct StartResult {
    int error = 0;
    bool isSource = false;
};

// A file written from its first byte on through one buffer, with copies from a source
// in the kernel where it can: what every kind of output file shares. Made with Create, it
// is a plain file opened by name and written in place (the tests', the benchmark's).
class OutputFile {
public:
    OutputFile();
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file for binary writing, emptying an existing one.
    int Create(const std::string& path);

    // Appends through a small buffer; a failure may surface at a later call. A write
    // larger than the buffer goes out at once, straight from `data`.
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
    // Flushes and closes; the result of the close is part of the result.
    int Close();

    // Bytes appended so far: the file's length and the position of the next byte. After a
    // failed write or flush, those that got out.
    std::uint64_t BytesWritten() const { return written_; }
    bool IsOpen() const { return handle_ >= 0; }
    const std::string& Name() const { return name_; }

protected:
    // Takes `handle` as the file to append to, from its first byte.
    void Start(int handle);
    // Copies go through the buffer only: the file's own position is not where its bytes
    // so far end (a stream opened elsewhere), which a kernel copy's positions assume.
    void RefuseKernelCopy() { kernelCopy_ = false; }
    // Closes the file without a flush.
    void CloseHandle();

    int handle_ = -1;
    std::string name_;

private:
    int WriteThrough(const void* data, std::size_t count, std::size_t& done);
    CopyOutcome CopyThroughBuffer(InputFile& source, std::int64_t offset, std::uint64_t count);

    std::uint64_t written_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t buffered_ = 0;
    bool kernelCopy_ = true;
    BlockSharing sharing_ = BlockSharing::Untried;
};

// The image being made: a new file in the destination's folder that Close puts in the
// place of the destination's name there once everything is written and closed without
// error, and which is gone if that never happens (a failure, this object destroyed
// first, the process ending by a signal it can catch or, where the new file has no name
// until then, by any).
class ImageFile : public OutputFile {
public:
    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Starts the image that is to take the place of the destination found by the walk
    // (an absent name or a regular file). An existing file is refused before anything is
    // opened for writing: the source (also when reached through another mount, where it
    // is recognised by its size, modification time and first and last bytes), a file
    // bind-mounted over the name (EBUSY), another user's file in a sticky folder that the
    // user may not replace (EPERM), a file that may not be written (the system's reason).
    // The new file takes the old one's owner, extended attributes, access control list
    // and permissions, all read from that very file, just before it takes its place; till
    // then it is the user's own and private. Its data is forced to stable storage first,
    // so that no crash can lose both.
    StartResult Replace(Destination destination, const InputFile& source);

    // Flushes, closes and puts the complete image in place, and then forces the folder to
    // stable storage after replacing an existing file. A failure before the new image is
    // in place removes it; a failed forcing of the folder is no failure (the image is in
    // place) and is told by FolderNotForced.
    int Close();

    // The error of forcing the folder after the image was put in place, or 0.
    int FolderNotForced() const { return folderNotForced_; }
    // The folder the image was put in, as its name was walked.
    const std::string& FolderName() const { return folderName_; }

private:
    int BeginNew(std::uint32_t mode);
    // Gives the new file the old one's owner, attributes and permissions.
    int TakeOldFacts();
    // Closes what is open without a flush and removes an image not yet in place.
    void Abandon();
    void RemoveTemporary();

    // The folder the image goes in, held from the walk on, the new file's name there
    // (none while it is unnamed) and the name it is to take.
    FileHandle folder_;
    std::string folderName_;
    std::string temporary_;
    std::string target_;
    // The file replaced, open since the start: its facts go to the new image at the end.
    FileHandle old_;
    os::FileFacts oldFacts_;
    int folderNotForced_ = 0;
};

// A destination that is an open file already, written to as it is, from where it stands:
// one of this process's own open files (standard output's, /dev/fd/N), or a device or a
// FIFO of the name, opened in the folder the walk reached.
class StreamFile : public OutputFile {
public:
    StartResult Open(const Destination& destination, const InputFile& source);
};

// Size of the one buffer an output file uses for small writes and for copies.
inline constexpr std::size_t kCopyBufferSize = 1 << 20;

}  // namespace platform
