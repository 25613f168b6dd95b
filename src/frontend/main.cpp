#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "frontend/entry.h"
#include "frontend/report.h"
#include "platform/process/process.h"

namespace {

// A failure the pass does not raise itself (memory running out, above all) still ends
// the run as a failure: reported, with the unfinished destination removed as the stack
// unwinds, and exit status 1 rather than an abort.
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

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareProcess();
#ifdef SIGXFSZ
    // Past a file size limit a write must fail with EFBIG and be reported like a full
    // disk; the signal that comes with it would otherwise end the process mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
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
