/*
 * Sends console text through one replaceable sink, standard output at the start. Formatted and
 * plain text both go to that sink, while error lines flush it and then go straight to stderr. With
 * the standard output sink, urgent text skips the stdio buffer through a second replaceable
 * pointer, outputWrite. Both pointers are shared by the whole process, and the scoped classes put
 * back the value they found.
 */
#include "platform/process/console.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform {

namespace {

// A write may take only part of the text, so the loop drops what went out and offers the rest; an
// error other than EINTR ends it, and the remaining text is lost without a report.
void WriteStandardOutput(std::string_view text) {
    while (!text.empty()) {
#if defined(_WIN32)
        // The count comes back as an int, so one call asks for no more than INT_MAX bytes.
        const auto ask = static_cast<unsigned>(std::min<std::size_t>(text.size(), INT_MAX));
        const int written = ::_write(::_fileno(stdout), text.data(), ask);
#else
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
#endif
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

OutputWrite outputWrite = WriteStandardOutput;

class StandardOutput : public ConsoleSink {
public:
    void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void Flush() override { std::fflush(stdout); }
    // What stdio holds goes first; the text then bypasses its buffer.
    void WriteAtOnce(std::string_view text) override {
        std::fflush(stdout);
        outputWrite(text);
    }
};

// Where the image itself goes to standard output, the transcript goes to standard error,
// which is unbuffered: each text leaves in one write as it comes.
class StandardError : public ConsoleSink {
public:
    void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
    void Flush() override { std::fflush(stderr); }
};

StandardOutput standardOutput;
StandardError standardError;
ConsoleSink* currentSink = &standardOutput;

}  // namespace

void Print(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    // The length leaves out the terminating null: 511 characters still fit, 512 take the second
    // pass with 513 bytes.
    if (static_cast<std::size_t>(length) < sizeof small) {
        currentSink->Write(std::string_view(small, static_cast<std::size_t>(length)));
    } else {
        // Only a long file name gets here.
        std::vector<char> large(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        currentSink->Write(std::string_view(large.data(), static_cast<std::size_t>(length)));
    }
    va_end(again);
}

void PrintText(std::string_view text) {
    currentSink->Write(text);
}

void FlushConsole() {
    currentSink->Flush();
}

void PrintAtOnce(std::string_view text) {
    currentSink->WriteAtOnce(text);
}

void PrintErrorLine(std::string_view line) {
    currentSink->Flush();
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void SendTranscriptToStandardError() {
    // A sink installed by ScopedConsoleSink stays in place.
    if (currentSink == &standardOutput) {
        currentSink = &standardError;
    }
}

ScopedOutputWrite::ScopedOutputWrite(OutputWrite write) : previous_(outputWrite) {
    outputWrite = write;
}

ScopedOutputWrite::~ScopedOutputWrite() {
    outputWrite = previous_;
}

// Scopes must end in reverse order, and the sink must outlive its scope.
ScopedConsoleSink::ScopedConsoleSink(ConsoleSink& sink) : previous_(currentSink) {
    currentSink = &sink;
}

ScopedConsoleSink::~ScopedConsoleSink() {
    currentSink = previous_;
}

}  // namespace platform
