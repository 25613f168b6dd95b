// The process on Linux: the standard descriptors, SIGPIPE, and the interrupt signals that
// remove an unfinished destination before the process ends by them.
#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The path an interrupt removes. The text is owned here and only changed with the
// interrupts blocked, so the handler never sees it half written.
std::string pendingText;
std::atomic<const char*> pending{nullptr};

void OnInterrupt(int signal) {
    if (const char* path = pending.load()) {
        ::unlink(path);
    }
    // The handler was installed for one delivery: the signal, raised again, now ends
    // the process as it would have without the handler, and the parent sees which.
    ::raise(signal);
}

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
}

// Opened on the lowest free descriptor, which is `fd` when every one below it is open.
void OpenOnNothing(int fd) {
    int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) {
        // No null device (a bare chroot): a pipe whose other end is closed at once reads
        // as empty and takes writes as failures, which is all that is asked of it.
        int ends[2];
        if (::pipe(ends) != 0) {
            return;
        }
        const bool readEnd = fd == STDIN_FILENO;
        ::close(readEnd ? ends[1] : ends[0]);
        opened = readEnd ? ends[0] : ends[1];
    }
    if (opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

sigset_t InterruptSet() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : kInterrupts) {
        ::sigaddset(&set, signal);
    }
    return set;
}

sigset_t savedMask;
int heldDepth = 0;

}  // namespace

void PrepareProcess() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!IsOpen(fd)) {
            OpenOnNothing(fd);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    for (const int signal : kInterrupts) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        ::sigemptyset(&action.sa_mask);
        for (const int other : kInterrupts) {
            ::sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

InterruptsHeld::InterruptsHeld() {
    if (heldDepth++ == 0) {
        const sigset_t set = InterruptSet();
        ::sigprocmask(SIG_BLOCK, &set, &savedMask);
    }
}

InterruptsHeld::~InterruptsHeld() {
    if (--heldDepth == 0) {
        ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    }
}

void RemoveOnInterrupt(const std::string& path) {
    pending.store(nullptr);
    pendingText = path;
    pending.store(pendingText.c_str());
}

void KeepOnInterrupt(const std::string& path) noexcept {
    if (const char* current = pending.load(); current != nullptr && path == current) {
        pending.store(nullptr);
    }
}

}  // namespace platform
