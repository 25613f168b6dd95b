// The process around a conversion: standard streams that no file of the run can take the
// place of, a console that may go away without stopping the run, and an interrupt (on
// Linux SIGINT, SIGTERM or SIGHUP; on Windows Ctrl-C, Ctrl-Break or the console closing)
// that leaves no half-written destination behind.
#pragma once

#include <string>

namespace platform {

// Run first thing in main: opens any of the standard descriptors 0, 1 and 2 that is
// closed on the null device, so that the files of the run cannot be given one of them
// and receive the transcript; lets writes to a console that is gone fail instead of
// ending the process (SIGPIPE ignored); and installs the interrupt cleanup below.
// Signals the process was started with ignored stay ignored.
void PrepareProcess();

// While one of these lives, an interrupt waits: creating a file and recording it below
// happen as one step. They nest; the interrupt waits until the outermost one ends.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// The file an interrupt removes before the process ends; one at a time. Both are called
// while an InterruptsHeld lives, the first before the file is created.
void RemoveOnInterrupt(const std::string& path);
// No file to remove any more, if `path` was the one recorded.
void KeepOnInterrupt(const std::string& path) noexcept;

}  // namespace platform
