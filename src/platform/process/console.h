// The console transcript. Everything the tool tells the user on standard output goes
// through here, so tests can take the transcript in-process byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void Write(std::string_view text) = 0;
    virtual void Flush() = 0;
    // Writes `text` and flushes; standard output puts `text` out in one write.
    virtual void WriteAtOnce(std::string_view text) {
        Write(text);
        Flush();
    }
};

// MinGW's compiler takes "printf" to mean the older msvcrt formats; the build uses
// MinGW's standard-conforming printf family, so the checks must follow that one.
#if defined(__MINGW32__)
#define QUILLON_PRINTF_FORMAT gnu_printf
#else
#define QUILLON_PRINTF_FORMAT printf
#endif

// Writes the formatted text to the current sink (standard output unless redirected).
void Print(const char* format, ...) __attribute__((format(QUILLON_PRINTF_FORMAT, 1, 2)));
void PrintText(std::string_view text);
// Pushes what was printed to the terminal; the progress text has no line break, and a
// line-buffered terminal would otherwise hold it back.
void FlushConsole();
// Prints `text` and pushes it to the terminal with everything printed before it, `text`
// in one write of its own however long it is: stdio's buffer would cut a long text into
// several writes, and a terminal's line buffer would hold a text without a line break.
void PrintAtOnce(std::string_view text);

// From now on the transcript goes to standard error: standard output carries the image.
// A test's sink in place stays in place.
void SendTranscriptToStandardError();

// Writes `line` and a line break to standard error at once, after pushing out what was
// printed before it, so that a terminal showing both streams shows them in order.
void PrintErrorLine(std::string_view line);

// The call that puts a text printed at once on standard output: all of it, past short
// and interrupted writes, unless a write fails (a console that went away does not stop
// the run). A test puts its own in place while a ScopedOutputWrite lives.
using OutputWrite = void (*)(std::string_view text);

class ScopedOutputWrite {
public:
    explicit ScopedOutputWrite(OutputWrite write);
    ~ScopedOutputWrite();
    ScopedOutputWrite(const ScopedOutputWrite&) = delete;
    ScopedOutputWrite& operator=(const ScopedOutputWrite&) = delete;

private:
    OutputWrite previous_;
};

// Sends the transcript to `sink` for as long as this object lives.
class ScopedConsoleSink {
public:
    explicit ScopedConsoleSink(ConsoleSink& sink);
    ~ScopedConsoleSink();
    ScopedConsoleSink(const ScopedConsoleSink&) = delete;
    ScopedConsoleSink& operator=(const ScopedConsoleSink&) = delete;

private:
    ConsoleSink* previous_;
};

// A sink that collects the transcript in memory.
class StringConsole : public ConsoleSink {
public:
    void Write(std::string_view text) override { text_.append(text); }
    void Flush() override {}
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

}  // namespace platform
