// The progress counter drawn in place under a track's console line.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

// A progress text is due before every 150th track sector.
inline constexpr std::uint32_t ProgressInterval = 150;

// Percentage of the track copied: sector `index` of `count`.
std::uint64_t CurrentPercent(std::uint64_t index, std::uint64_t count);
// Percentage of the whole image, in whole kibibytes; an image under 1 KiB shows 0.
std::uint64_t TotalPercent(std::int64_t position, std::int64_t imageSize);

// The progress texts that came due during one copy of a track's sectors, drawn together
// once it is done: one write for all of them rather than a system call each. A terminal
// shows the counter move after every copy, as when each text went out on its own. (A
// track that shares the source's blocks goes in one copy and brings thousands of texts,
// which are written 64 KiB at a time.)
class ProgressTexts {
public:
    // 29 backspaces (one more than the visible width) and the two numbers. A text that
    // would take the texts past 64 KiB prints those before it first.
    void Add(std::uint64_t current, std::uint64_t total);
    // Prints the texts added since the last time, if any, and pushes them to the console.
    void Print();

private:
    std::string text_;
};

// Blanks the progress line and backs up to its start.
void PrintProgressErase();

}  // namespace transfer
