// Failing disks for tests in the process: the system's table of file primitives, with
// the calls that open, measure, read, write and close put in by calls that fail the way a
// damaged or full disk does. The file types above see only the primitives' results, so an
// injected failure goes through the same error handling as a real one: the buffered
// copy's, the kernel copy's, the pass's.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "platform/files/primitives.h"

namespace fixture {

// The two ways a copy between files goes: in the kernel, where the system takes it, and
// through the output file's buffer, where the kernel refuses it.
enum class CopyWay { Kernel, Buffered };

inline const char* WayName(CopyWay way) {
    return way == CopyWay::Kernel ? "Kernel" : "Buffered";
}

[[maybe_unused]] inline void PrintTo(CopyWay way, std::ostream* out) {
    *out << WayName(way);
}

enum class FileOperation { Open, Size, Read, Create, Write, Close, Sync, SyncFolder };

// One failing primitive. A file is known by the path it was opened or created with (a
// new file that is to take another's place, by that one's). A read or a write (a copy is
// both) moves the bytes before byte `at` of the file and then fails with `error`; a read
// with error 0 finds the file ending at `at`, as a short file does. Opening, creating,
// measuring and forcing to disk fail at once; SyncFolder is the forcing of the folder
// that a new file named `file` was put in. A close gives the descriptor back and fails
// as a close does when the delayed write of the file's last bytes fails: the file keeps
// only the bytes before `at`.
struct FileFault {
    FileOperation operation = FileOperation::Read;
    std::string file;
    std::uint64_t at = 0;
    int error = 0;
};

// While it lives, every file of the process goes through the wrapped primitives: the
// kernel copy refused when `way` is Buffered, and `fault`, when given, struck wherever
// it applies. One at a time.
class FaultyFiles {
public:
    explicit FaultyFiles(CopyWay way, std::optional<FileFault> fault = std::nullopt);
    ~FaultyFiles();
    FaultyFiles(const FaultyFiles&) = delete;
    FaultyFiles& operator=(const FaultyFiles&) = delete;

private:
    std::optional<platform::os::ScopedPrimitives> swap_;
};

}  // namespace fixture
