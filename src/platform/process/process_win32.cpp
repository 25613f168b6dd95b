// The process on Windows: the standard descriptors, and the console events (Ctrl-C,
// Ctrl-Break, the console window closing, logoff, shutdown) that remove an unfinished
// destination before the process ends by them. Windows runs the console handler in a
// thread of its own, so the recorded path is guarded by a lock rather than by blocking.
#include "platform/process/process.h"

#include <fcntl.h>
#include <io.h>

#include "platform/windows_api.h"

namespace platform {

namespace {

SRWLOCK pendingLock = SRWLOCK_INIT;

// The files an event removes, each a whole path (Windows names files by path alone).
constexpr int kRecordedFiles = 4;
struct Recorded {
    bool used = false;
    std::string path;
};
Recorded recorded[kRecordedFiles];

void RemoveRecorded() noexcept {
    for (const Recorded& slot : recorded) {
        if (slot.used) {
            ::DeleteFileA(slot.path.c_str());
        }
    }
}

// How many InterruptsHeld of this thread live: only the outermost takes the lock and
// lets it go, as an SRW lock cannot be taken twice by the thread that holds it. Another
// thread of the process still waits for the lock, as the console handler does.
thread_local int heldDepth = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The lock is kept: nothing may be created after this, and the default
            // handler that runs next ends the process. The file was opened to allow
            // its removal, so it goes once its handle closes with the process.
            ::AcquireSRWLockExclusive(&pendingLock);
            RemoveRecorded();
            return FALSE;
        default: return FALSE;
    }
}

bool IsOpen(int fd) {
    // -2: the runtime has the descriptor but no handle behind it (no console).
    const intptr_t handle = ::_get_osfhandle(fd);
    return handle != -1 && handle != -2;
}

}  // namespace

void PrepareProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (IsOpen(fd)) {
            continue;
        }
        const int opened = ::_open("NUL", _O_RDWR | _O_BINARY);
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptsHeld::InterruptsHeld() {
    if (heldDepth++ == 0) {
        ::AcquireSRWLockExclusive(&pendingLock);
    }
}

InterruptsHeld::~InterruptsHeld() {
    if (--heldDepth == 0) {
        ::ReleaseSRWLockExclusive(&pendingLock);
    }
}

// Both are called with the lock held (InterruptsHeld). A folder is never given here.
void RemoveOnInterrupt(int, const std::string& name) {
    for (Recorded& slot : recorded) {
        if (!slot.used) {
            slot.path = name;
            slot.used = true;
            return;
        }
    }
}

void KeepOnInterrupt(int, const std::string& name) noexcept {
    for (Recorded& slot : recorded) {
        if (slot.used && slot.path == name) {
            slot.used = false;
            return;
        }
    }
}

void RemoveRecordedFiles() noexcept {
    // Memory ran out in this thread, which may hold the lock already; the files are
    // removed as they stand, as the process is about to end.
    RemoveRecorded();
}

}  // namespace platform
