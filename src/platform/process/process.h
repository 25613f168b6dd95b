// The process around a conversion: standard streams that no file of the run can take the
// place of, a console that may go away without stopping the run, a file size limit that
// is a full disk rather than the end of the process, and the signals that end a process
// (on Linux every one that can be caught; on Windows Ctrl-C, Ctrl-Break and the console
// closing), none of which leaves a half-written destination behind.
#pragma once

#include <string>

namespace platform {

// Run first thing in main: opens any of the standard descriptors 0, 1 and 2 that is
// closed on the null device, so that the files of the run cannot be given one of them
// and receive the transcript; lets writes to a console that is gone fail instead of
// ending the process (SIGPIPE ignored), and writes past a file size limit fail with
// EFBIG (SIGXFSZ ignored); and installs the cleanup below for every signal that would
// end the process. A signal the process was started with ignored stays ignored, and
// one that already has a handler (a sanitizer's) keeps it.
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

// A file that the signals remove before the process ends by them: `name` in the folder
// open as the descriptor `folder`, or, with `folder` -1, the file of the path `name`. A
// few can be recorded at once (the destination's and a staging file's new file). Both
// are called while an InterruptsHeld lives, the first before the file is created.
void RemoveOnInterrupt(int folder, const std::string& name);
// No file to remove any more, if `name` in `folder` was recorded.
void KeepOnInterrupt(int folder, const std::string& name) noexcept;

// Removes every file recorded above at once, as a signal does: for an ending that cannot
// unwind, such as running out of memory. Allocates nothing.
void RemoveRecordedFiles() noexcept;

}  // namespace platform
