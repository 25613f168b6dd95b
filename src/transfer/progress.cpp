#include "transfer/progress.h"

#include <cstdio>

#include "platform/process/console.h"

namespace transfer {

namespace {

constexpr const char* kBackspaces = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";
constexpr const char* kBlanks = "                            ";
static_assert(std::char_traits<char>::length(kBackspaces) == 29);
static_assert(std::char_traits<char>::length(kBlanks) == 28);

// The texts of one copy go out in one write up to this much: about 1,100 texts, the
// progress of 170,000 sectors. Only a track that shares the source's blocks brings more
// in one copy; those go in writes of this size, so that the memory they take is the same
// however long a track is.
constexpr std::size_t kTextsAtOnce = 64 << 10;

}  // namespace

std::uint64_t CurrentPercent(std::uint64_t index, std::uint64_t count) {
    return index * 100 / count;
}

std::uint64_t TotalPercent(std::int64_t position, std::int64_t imageSize) {
    const std::int64_t kibibytes = imageSize >> 10;
    if (kibibytes <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>((position >> 10) * 100 / kibibytes);
}

void ProgressTexts::Add(std::uint64_t current, std::uint64_t total) {
    char numbers[96];  // room for two 20-digit numbers
    const int length = std::snprintf(numbers, sizeof numbers, "[Current: %02llu%%  Total: %02llu%%]  ",
                                     static_cast<unsigned long long>(current), static_cast<unsigned long long>(total));
    const auto size = std::char_traits<char>::length(kBackspaces) + static_cast<std::size_t>(length);
    if (text_.size() + size > kTextsAtOnce) {
        Print();
    }
    text_.reserve(kTextsAtOnce);
    text_ += kBackspaces;
    text_.append(numbers, static_cast<std::size_t>(length));
}

void ProgressTexts::Print() {
    if (!text_.empty()) {
        platform::PrintAtOnce(text_);
        text_.clear();
    }
}

void PrintProgressErase() {
    platform::PrintText(kBackspaces);
    platform::PrintText(kBlanks);
    platform::PrintText(kBackspaces);
    platform::FlushConsole();
}

}  // namespace transfer
