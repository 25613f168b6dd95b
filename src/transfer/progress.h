// The progress counter drawn in place under a track's console line.
#pragma once

#include <cstdint>

namespace transfer {

// A progress text is due before every 150th track sector.
inline constexpr std::uint32_t ProgressInterval = 150;

// Percentage of the track copied: sector `index` of `count`.
std::uint64_t CurrentPercent(std::uint64_t index, std::uint64_t count);
// Percentage of the whole image, in whole kibibytes; an image under 1 KiB shows 0.
std::uint64_t TotalPercent(std::int64_t position, std::int64_t imageSize);

// 29 backspaces (one more than the visible width) and the two numbers.
void PrintProgress(std::uint64_t current, std::uint64_t total);
// Blanks the progress line and backs up to its start.
void PrintProgressErase();

}  // namespace transfer
