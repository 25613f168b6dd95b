/*
 * Runs the front end inside the test process and gathers its exit status and both outputs. Console
 * text goes through a scoped sink into a string console, while standard error is redirected at
 * descriptor level into a temporary file. Taking the error text also puts the real descriptor
 * back.
 */
#include "support/in_process.h"

#include <unistd.h>
#include <cstdio>

#include "frontend/entry.h"
#include "platform/process/console.h"

namespace fixture {

namespace {

// Standard error while this lives: the front end writes a failure's message there.
class CapturedStderr {
public:
    CapturedStderr() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~CapturedStderr() {
        Restore();
        std::fclose(file_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string Take() {
        Restore();
        std::string text;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

private:
    // Called by both Take and the destructor; saved_ at -1 makes the second call do nothing. The
    // flush comes first so that buffered text still reaches the file.
    void Restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_;
};

}  // namespace

RunResult RunInProcess(const std::vector<std::string>& arguments) {
    platform::StringConsole console;
    const platform::ScopedConsoleSink sink(console);
    CapturedStderr err;
    RunResult result;
    result.status = frontend::Main(arguments);
    result.err = err.Take();
    result.out = console.Text();
    return result;
}

}  // namespace fixture
