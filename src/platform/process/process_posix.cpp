// The process on Linux: the standard descriptors, SIGPIPE and SIGXFSZ, and the signals
// that remove an unfinished destination before the process ends by them.
#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The signals another process sends to end this one. They wait while an InterruptsHeld
// lives. The real-time signals, whose numbers are only known when the program runs, end
// a process too and are added to these.
constexpr int kInterrupts[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals of the process's own faults, an abort among them: they never wait, but
// still take the unfinished destination with them.
constexpr int kFaults[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};

// The files a signal removes. Each slot's text is only changed with the interrupts held
// and its name unpublished, so the handler never sees one half written; a fault that
// comes meanwhile finds the name unpublished and passes the slot by.
struct Recorded {
    std::atomic<const char*> name{nullptr};
    int folder = -1;
    std::string text;
};

// The destination's new file and a staging file's, and room to spare.
constexpr int kRecordedFiles = 4;
Recorded recorded[kRecordedFiles];

void RemoveRecorded() noexcept {
    for (Recorded& slot : recorded) {
        if (const char* name = slot.name.load()) {
            ::unlinkat(slot.folder >= 0 ? slot.folder : AT_FDCWD, name, 0);
        }
    }
}

void OnSignal(int signal) {
    RemoveRecorded();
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

std::vector<int> InterruptSignals() {
    std::vector<int> signals(std::begin(kInterrupts), std::end(kInterrupts));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

const sigset_t& InterruptSet() {
    static const sigset_t set = [] {
        sigset_t signals;
        ::sigemptyset(&signals);
        for (const int signal : InterruptSignals()) {
            ::sigaddset(&signals, signal);
        }
        return signals;
    }();
    return set;
}

void Catch(int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_mask = InterruptSet();
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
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
    // Past a file size limit a write must fail with EFBIG and be reported like a full
    // disk; the signal that comes with it would otherwise end the process mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : InterruptSignals()) {
        Catch(signal);
    }
    for (const int signal : kFaults) {
        Catch(signal);
    }
}

InterruptsHeld::InterruptsHeld() {
    if (heldDepth++ == 0) {
        ::sigprocmask(SIG_BLOCK, &InterruptSet(), &savedMask);
    }
}

InterruptsHeld::~InterruptsHeld() {
    if (--heldDepth == 0) {
        ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    }
}

void RemoveOnInterrupt(int folder, const std::string& name) {
    for (Recorded& slot : recorded) {
        if (slot.name.load() == nullptr) {
            slot.folder = folder;
            slot.text = name;
            slot.name.store(slot.text.c_str());
            return;
        }
    }
}

void KeepOnInterrupt(int folder, const std::string& name) noexcept {
    for (Recorded& slot : recorded) {
        if (const char* current = slot.name.load(); current != nullptr && slot.folder == folder && name == current) {
            slot.name.store(nullptr);
            return;
        }
    }
}

void RemoveRecordedFiles() noexcept {
    RemoveRecorded();
}

}  // namespace platform
