#include "platform/process/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

class StandardOutput : public ConsoleSink {
public:
    void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void Flush() override { std::fflush(stdout); }
};

StandardOutput standardOutput;
ConsoleSink* currentSink = &standardOutput;

}  // namespace

void Print(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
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

ScopedConsoleSink::ScopedConsoleSink(ConsoleSink& sink) : previous_(currentSink) {
    currentSink = &sink;
}

ScopedConsoleSink::~ScopedConsoleSink() {
    currentSink = previous_;
}

}  // namespace platform
