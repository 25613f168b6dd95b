// The pieces of the console transcript, written out literally, so that a test states the
// whole standard output it expects of a run, backspaces included.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

inline std::string Printed(const char* format, auto... values) {
    char text[512];
    const int length = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, static_cast<std::size_t>(length));
}

// A run that fails is checked by the end of its transcript: the console line.
inline bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline const std::string kBanner = "Quillon/DAO 0.9 beta3\n\n";
inline const std::string kOpening = "Found image file. Opening...\n";
inline const std::string kAnalyzing = "\nAnalyzing image...\n";
inline const std::string kCreating = "Creating NRG file...\n";
inline const std::string kOpenSession = "Open session\n";
inline const std::string kTruncated = "\nThis track seems truncated. Skipping...";
inline const std::string kClosing = "\nInjecting NRG header...\n\nAll done!\nGood burnin'...\n";

inline std::string Searching(const std::string& name) {
    return "Searching file: '" + name + "'\n";
}
inline std::string Retrying(const std::string& name) {
    return "Not found. Trying '" + name + "' instead...\n";
}
inline std::string VersionLine(int version) {
    return Printed("This is a v%d image\n", version);
}
inline std::string SessionsFound(unsigned count) {
    return Printed("Found %u session(s)\n", count);
}
inline std::string SessionLine(unsigned number, unsigned tracks) {
    return Printed("\nSession %u has %u track(s)\n", number, tracks);
}

// The track line has no line break; the "\n" after the pregap or the truncation text
// ends it.
inline std::string TrackLine(unsigned number, std::uint32_t mode, std::uint32_t sectorSize, std::uint32_t length,
                             std::uint32_t lba) {
    const char* type = mode == 0 ? "Audio/" : mode == 1 ? "Mode1/" : "Mode2/";
    return Printed("Saving  Track: %2u  Type: %s%u  Size: %-6lu  LBA: %-6lu", number, type, sectorSize,
                   static_cast<unsigned long>(length), static_cast<unsigned long>(lba));
}

inline const std::string kBackspaces(29, '\b');

inline std::string Progress(unsigned current, unsigned total) {
    return kBackspaces + Printed("[Current: %02u%%  Total: %02u%%]  ", current, total);
}

inline const std::string kErase = kBackspaces + std::string(28, ' ') + kBackspaces;

// What the data step of one track prints when its copy is done one sector at a time: the
// line break that ends the track line once the pregap is in; then before track sector i,
// whenever 150 sectors have gone since the last text, the text with Current =
// i * 100 / count and Total = the source position sector i is read at, in whole KiB,
// times 100 over the image's whole KiB (0 for an image under 1 KiB); then the erase.
// With `stopAt`, the copy fails at that sector: its text was still due, nothing after it
// is printed. How Total is reckoned is pinned by hand-worked rows in transfer_test.cpp.
inline std::string SectorBySectorTranscript(std::uint64_t count, std::int64_t trackStart, std::uint32_t sectorSize,
                                            std::int64_t imageSize,
                                            std::optional<std::uint64_t> stopAt = std::nullopt) {
    std::string text = "\n";
    for (std::uint64_t i = 150; i < count && (!stopAt || i <= *stopAt); i += 150) {
        const std::int64_t position = trackStart + static_cast<std::int64_t>(i * sectorSize);
        const std::int64_t imageKiB = imageSize >> 10;
        const std::int64_t total = imageKiB > 0 ? (position >> 10) * 100 / imageKiB : 0;
        text += Progress(static_cast<unsigned>(i * 100 / count), static_cast<unsigned>(total));
    }
    return stopAt ? text : text + kErase;
}

// The console line of a failed file operation.
inline std::string ConsoleLine(const std::string& name, const std::string& reason) {
    return "\n" + name + ": " + reason + "\n";
}

// The line a completed run ends its standard error with for a track it skipped as
// truncated: its number and its descriptor's stored, pregap and track proper sectors.
inline std::string SkippedTrack(unsigned number, unsigned stored, unsigned pregap, unsigned length) {
    return Printed("Warning: track %u not written: the image stores %u of its %u + %u sectors\n", number, stored,
                   pregap, length);
}

// What standard error holds after a fatal error: its message and a line break.
inline const std::string kSourceNotFound =
    "File not found\n\nYou may have typed a wrong name or path to source CDI image\n";
inline const std::string kCouldNotOpenImage = "Could not open image file\n";
inline const std::string kCouldNotSaveImage = "Could not save destination image\n";
inline const std::string kCouldNotSaveTrack = "Could not save track\n";
inline const std::string kErrorReadingImage = "Error reading image\n";

}  // namespace fixture
