#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "frontend/entry.h"
#include "frontend/report.h"
#include "platform/process/console.h"
#include "platform/process/process.h"

namespace {

// A failure the pass does not raise itself still ends the run as a failure: reported,
// with the unfinished destination removed as the stack unwinds, and exit status 1
// rather than an abort.
int ReportUnexpected(const char* message, const char* detail = nullptr) {
    try {
        std::string text = message;
        if (detail != nullptr) {
            text = text + ": " + detail;
        }
        return frontend::ReportFatal(core::FatalFailure(core::FatalKind::FormatError, text, ""));
    } catch (...) {
        // Too little memory left even for the report: the message alone.
        std::fputs(message, stderr);
        std::fputs("\n", stderr);
        return frontend::kExitFailure;
    }
}

// Out of memory, the run cannot unwind: throwing takes memory too, and where the runtime
// could not set aside its reserve for exceptions when the process started (a limit on
// the address space just above what loading needs), the throw itself would abort. So the
// run ends here, as a failure ends it: the transcript so far, the message, the files the
// signals would remove removed (a new file without a name goes with the process), and
// exit status 1. Nothing here allocates.
[[noreturn]] void EndOutOfMemory() {
    platform::FlushConsole();
    std::fputs("Out of memory\n", stderr);
    std::fflush(stderr);
    platform::RemoveRecordedFiles();
    std::_Exit(frontend::kExitFailure);
}

std::terminate_handler runtimeTerminate = nullptr;

// The runtime ends the process this way when it has no memory for an exception being
// thrown; with no exception under way there is nothing else it can be. Any other reason
// (a fault of the program's own) aborts as it would have, and the abort's signal
// removes the unfinished destination.
[[noreturn]] void OnTerminate() {
    if (!std::current_exception()) {
        EndOutOfMemory();
    }
    runtimeTerminate();
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything allocates: no allocation failure may reach the runtime's abort.
    std::set_new_handler(EndOutOfMemory);
    runtimeTerminate = std::set_terminate(OnTerminate);
    platform::PrepareProcess();
    try {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) {
            arguments.emplace_back(argv[i]);
        }
        return frontend::Main(arguments);
    } catch (const std::bad_alloc&) {
        return ReportUnexpected("Out of memory");
    } catch (const std::exception& error) {
        return ReportUnexpected("Unexpected error", error.what());
    } catch (...) {
        return ReportUnexpected("Unexpected error");
    }
}
