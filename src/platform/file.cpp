// The file type's own logic, alike on every system: the write buffer, and the copy that
// takes the kernel's way while it is accepted and the buffer's after. The system calls
// themselves are behind the table of platform/file_system.h.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "platform/file_system.h"
#include "platform/process.h"

namespace platform {

// ----------------------------------------------------------------------- primitives

namespace os {

namespace {

const Primitives*& Installed() {
    static const Primitives* installed = &System();
    return installed;
}

}  // namespace

const Primitives& System() {
    static const Primitives system = {
        .openForReading = OpenForReading,
        .fileSize = FileSize,
        .readAt = ReadAt,
        .createForWriting = CreateForWriting,
        .writeAll = WriteAll,
        .close = Close,
        .copyInKernel = CopyInKernel,
        .factsOfPath = FactsOfPath,
        .factsOfHandle = FactsOfHandle,
        .linkTarget = LinkTarget,
        .probeWriting = ProbeWriting,
        .createBeside = CreateBeside,
        .copyOwnership = CopyOwnership,
        .putInPlace = PutInPlace,
        .removeFile = RemoveFile,
        .openStage = OpenStage,
        .probeStage = ProbeStage,
        .duplicate = Duplicate,
    };
    return system;
}

const Primitives& Current() {
    return *Installed();
}

ScopedPrimitives::ScopedPrimitives(const Primitives& primitives) : previous_(&Current()) {
    Installed() = &primitives;
}

ScopedPrimitives::~ScopedPrimitives() {
    Installed() = previous_;
}

}  // namespace os

const char* RefusalReason(int error) {
    switch (error) {
        case kErrorInUse: return "in use by another conversion";
        case kErrorSymbolicLink: return "Is a symbolic link, which is not followed";
        case kErrorNotRegular: return "Not a regular file";
        default: return nullptr;
    }
}

namespace {

bool SameFile(const os::FileFacts& first, const os::FileFacts& second) {
    return first.exists && second.exists && first.device == second.device && first.index == second.index;
}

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

std::string NamePart(const std::string& path) {
    const std::size_t separator = path.find_last_of(kSeparators);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool SameName(const std::string& first, const std::string& second) {
#if defined(_WIN32)
    // Windows file names are compared without regard to letter case.
    return first.size() == second.size() && std::equal(first.begin(), first.end(), second.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(a) == lower(b);
           });
#else
    return first == second;
#endif
}

bool SameFolder(const std::string& first, const std::string& second) {
    os::FileFacts a;
    os::FileFacts b;
    return os::Current().factsOfPath(first.empty() ? "." : first, a) == 0 &&
           os::Current().factsOfPath(second.empty() ? "." : second, b) == 0 && SameFile(a, b);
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
    if (SameFile(facts, kept)) {
        return true;
    }
    return facts.regular && kept.regular && facts.size == kept.size && facts.modifiedSeconds == kept.modifiedSeconds &&
           facts.modifiedNanoseconds == kept.modifiedNanoseconds && SameTail(source, path, kept.size);
}

}  // namespace

bool NamesFile(const std::string& path, const std::string& file) {
    const std::string target = os::Current().linkTarget(path);
    if (SameName(NamePart(target), NamePart(file)) && SameFolder(FolderPart(target), FolderPart(file))) {
        return true;
    }
    os::FileFacts a;
    os::FileFacts b;
    return os::Current().factsOfPath(target, a) == 0 && os::Current().factsOfPath(file, b) == 0 && SameFile(a, b);
}

bool ClaimedElsewhere(const std::string& path) {
    return os::Current().probeStage(path) == kErrorInUse;
}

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

// ---------------------------------------------------------------------------- input

InputFile::~InputFile() {
    Close();
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), name_(std::move(other.name_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

int InputFile::Open(const std::string& path) {
    Close();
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
    if (offset < 0) {
        return EINVAL;
    }
    return os::Current().readAt(handle_, offset, buffer, count, done);
}

void InputFile::Close() {
    if (handle_ >= 0) {
        os::Current().close(handle_);
        handle_ = -1;
    }
}

// --------------------------------------------------------------------------- output

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    // A file written in place (a staging file, a device) that a failure ends is left as
    // far as it was written, buffered bytes included; a replacement is removed.
    if (handle_ >= 0 && temporary_.empty()) {
        Flush();
    }
    Abandon();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      claim_(std::exchange(other.claim_, -1)),
      name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)),
      written_(other.written_),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      kernelCopy_(other.kernelCopy_),
      sharing_(other.sharing_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        Abandon();
        handle_ = std::exchange(other.handle_, -1);
        claim_ = std::exchange(other.claim_, -1);
        name_ = std::move(other.name_);
        temporary_ = std::exchange(other.temporary_, {});
        target_ = std::move(other.target_);
        written_ = other.written_;
        buffer_ = std::move(other.buffer_);
        buffered_ = std::exchange(other.buffered_, 0);
        kernelCopy_ = other.kernelCopy_;
        sharing_ = other.sharing_;
    }
    return *this;
}

void OutputFile::Abandon() {
    if (handle_ >= 0) {
        os::Current().close(handle_);
        handle_ = -1;
    }
    RemoveTemporary();
    if (claim_ >= 0) {
        os::Current().close(claim_);
        claim_ = -1;
    }
}

void OutputFile::RemoveTemporary() {
    if (temporary_.empty()) {
        return;
    }
    const InterruptsHeld held;
    os::Current().removeFile(temporary_);
    KeepOnInterrupt(temporary_);
    temporary_.clear();
}

namespace {

// The source a new file must not be: its descriptor, or -1.
int HandleOf(const InputFile* keep) {
    return keep != nullptr && keep->IsOpen() ? keep->Handle() : -1;
}

}  // namespace

void OutputFile::Start(int handle) {
    handle_ = handle;
    written_ = 0;
    buffered_ = 0;
    sharing_ = BlockSharing::Untried;
}

int OutputFile::Create(const std::string& path, const InputFile* keep) {
    name_ = path;
    const int kept = HandleOf(keep);
    int fd = -1;
    if (const int error = os::Current().createForWriting(path, kept, fd); error != 0) {
        return error;
    }
    Start(fd);
    return 0;
}

int OutputFile::Replace(const std::string& path, const InputFile* keep) {
    Abandon();
    name_ = path;
    const int kept = HandleOf(keep);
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
        if (kept >= 0 && IsSource(facts, path, kept)) {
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
    int fd = -1;
    std::string temporary;
    if (const int error = os::Current().createBeside(target, temporary, fd); error != 0) {
        return error;
    }
    if (facts.exists) {
        os::Current().copyOwnership(fd, facts);
    }
    Start(fd);
    temporary_ = std::move(temporary);
    target_ = target;
    return 0;
}

int OutputFile::CreateClaimed(const std::string& path, const InputFile* keep) {
    Abandon();
    name_ = path;
    const int kept = HandleOf(keep);
    int fd = -1;
    if (const int error = os::Current().openStage(path, kept, fd); error != 0) {
        return error;
    }
    // The claim lasts as long as one descriptor of the file is open; this one stays
    // open past Close.
    int claim = -1;
    if (const int error = os::Current().duplicate(fd, claim); error != 0) {
        os::Current().close(fd);
        return error;
    }
    Start(fd);
    claim_ = claim;
    return 0;
}

bool OutputFile::Claims(const InputFile& file) const {
    os::FileFacts ours;
    os::FileFacts theirs;
    return claim_ >= 0 && file.IsOpen() && os::Current().factsOfHandle(claim_, ours) == 0 &&
           os::Current().factsOfHandle(file.Handle(), theirs) == 0 && SameFile(ours, theirs);
}

int OutputFile::WriteThrough(const void* data, std::size_t count) {
    std::size_t done = 0;
    return os::Current().writeAll(handle_, data, count, done);
}

int OutputFile::Write(const void* data, std::size_t count) {
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
    }
    if (buffered_ + count > kCopyBufferSize) {
        if (const int error = Flush(); error != 0) {
            return error;
        }
        if (count > kCopyBufferSize) {
            const int error = WriteThrough(data, count);
            if (error == 0) {
                written_ += count;
            }
            return error;
        }
    }
    std::memcpy(buffer_.get() + buffered_, data, count);
    buffered_ += count;
    written_ += count;
    return 0;
}

int OutputFile::Flush() {
    if (buffered_ == 0) {
        return 0;
    }
    const std::size_t pending = buffered_;
    buffered_ = 0;
    const int error = WriteThrough(buffer_.get(), pending);
    if (error != 0) {
        written_ -= pending;
    }
    return error;
}

int OutputFile::Close() {
    if (handle_ < 0) {
        return 0;
    }
    const int flushError = Flush();
    const int closeError = os::Current().close(handle_);
    handle_ = -1;
    int error = flushError != 0 ? flushError : closeError;
    if (temporary_.empty()) {
        return error;
    }
    // Only a complete file takes the destination's place; anything less goes.
    if (error == 0) {
        error = os::Current().putInPlace(temporary_, target_);
    }
    if (error != 0) {
        RemoveTemporary();
        return error;
    }
    const InterruptsHeld held;
    KeepOnInterrupt(temporary_);
    temporary_.clear();
    return 0;
}

CopyOutcome OutputFile::CopyThroughBuffer(InputFile& source, std::int64_t offset, std::uint64_t count) {
    CopyOutcome outcome;
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
    }
    while (outcome.copied < count) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - outcome.copied, kCopyBufferSize));
        std::size_t got = 0;
        const int readError =
            source.ReadAt(offset + static_cast<std::int64_t>(outcome.copied), buffer_.get(), piece, got);
        // Whatever did arrive is written before a short read is reported, so the
        // destination holds exactly the bytes that were read.
        if (got > 0) {
            std::size_t put = 0;
            const int writeError = os::Current().writeAll(handle_, buffer_.get(), got, put);
            outcome.copied += put;
            written_ += put;
            if (writeError != 0) {
                outcome.status = CopyOutcome::Status::WriteFailed;
                outcome.error = writeError;
                return outcome;
            }
        }
        if (readError != 0) {
            outcome.status = CopyOutcome::Status::ReadFailed;
            outcome.error = readError;
            return outcome;
        }
        if (got < piece) {
            outcome.status = CopyOutcome::Status::SourceEnded;
            return outcome;
        }
    }
    return outcome;
}

CopyOutcome OutputFile::CopyFrom(InputFile& source, std::int64_t offset, std::uint64_t count) {
    CopyOutcome outcome;
    if (const int error = Flush(); error != 0) {
        outcome.status = CopyOutcome::Status::WriteFailed;
        outcome.error = error;
        return outcome;
    }
    if (kernelCopy_ && count > 0 && offset >= 0) {
        const os::KernelCopy kernel =
            os::Current().copyInKernel(source.Handle(), offset, handle_, written_, count, sharing_);
        written_ += kernel.outcome.copied;
        if (!kernel.refused) {
            return kernel.outcome;
        }
        kernelCopy_ = false;
        outcome.copied = kernel.outcome.copied;
    }
    CopyOutcome rest =
        CopyThroughBuffer(source, offset + static_cast<std::int64_t>(outcome.copied), count - outcome.copied);
    rest.copied += outcome.copied;
    return rest;
}

}  // namespace platform
