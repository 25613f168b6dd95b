// The image trailer: the last 8 bytes give the version word and the header's position,
// both little-endian; the checks run in a fixed order, so the first one that fails
// decides the message.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "cdi/descriptors.h"
#include "cdi/trailer.h"
#include "platform/process/console.h"
#include "support/case_names.h"
#include "support/in_process.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using fixture::Bytes;
using fixture::FailureOf;
using fixture::IsFormatError;

// A case that must fail leaves `console` null and both numbers 0, because the test returns before
// it looks at them.
struct TrailerCase {
    const char* name;
    Bytes file;
    const char* failure;  // nullptr when the trailer passes
    const char* console;  // the version line of a trailer that passes
    // The whole word as stored, top bit included: the bytes 04 00 00 80 give 0x80000004.
    std::uint32_t version;
    // The position is expected just as the trailer gives it, even where it lies outside the file:
    // case V3 is 108 bytes long and still passes with 0x78563412.
    std::uint32_t headerOffset;
};

class TrailerTest : public testing::TestWithParam<TrailerCase> {};

// Each case's bytes go into a real file, which is read with the console captured; then either the
// failure or the filled-in image is compared with the case.
TEST_P(TrailerTest, ChecksSizeHeaderWordAndVersionInThatOrder) {
    const TrailerCase& c = GetParam();
    // Declared before the file opened in it, so it is destroyed after that file.
    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", c.file);
    cdi::Source source{file};
    cdi::ImageInfo image;
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    // The failure is kept as a value, so the console can still be checked after a read that
    // failed.
    const auto failure = FailureOf([&] { cdi::ReadTrailer(source, image); });

    if (c.failure != nullptr) {
        EXPECT_TRUE(IsFormatError(failure, c.failure));
        // The version line may appear only once every check has passed, so a refused trailer
        // prints nothing.
        EXPECT_EQ(console.Text(), "");
        // Needed because `c.console` is null here and must not reach the comparison below.
        return;
    }
    // The text is evaluated only if the assertion fails, which is when there is a failure to ask.
    // ASSERT ends the test there, since the image's fields would tell nothing.
    ASSERT_FALSE(failure) << failure->Text();
    EXPECT_EQ(console.Text(), c.console);
    // The size counts the trailer too: 4096 + 8 = 4104 in case V2.
    EXPECT_EQ(image.imageSize, static_cast<std::int64_t>(c.file.size()));
    EXPECT_EQ(image.version, c.version);
    EXPECT_EQ(image.headerOffset, c.headerOffset);
}

// Puts `count` filler bytes in front of the trailer, so the trailer begins at offset `count`.
Bytes Prefixed(std::size_t count, Bytes trailer) {
    Bytes file(count, 0xA5);
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

// SevenBytes is one byte short of a trailer. HeaderWordZeroAndNoVersion breaks two rules at once,
// and the header word's message must win. The version cases each carry a header word of 16, which
// is not zero, so that only the version can refuse them. The names must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Trailer, TrailerTest,
    testing::Values(
        TrailerCase{"Empty", {}, "Image file is too short", nullptr, 0, 0},
        TrailerCase{"SevenBytes", {0x04, 0x00, 0x00, 0x80, 0x08, 0x00, 0x00}, "Image file is too short", nullptr, 0, 0},
        // The header word is tested before the version word.
        TrailerCase{
            "HeaderWordZero", {0x04, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, "Bad image format", nullptr, 0, 0},
        TrailerCase{"HeaderWordZeroAndNoVersion", Bytes(8, 0x00), "Bad image format", nullptr, 0, 0},
        TrailerCase{"VersionZero",
                    {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},
                    "Unsupported image version",
                    nullptr,
                    0,
                    0},
        TrailerCase{"VersionStoredBigEndian",
                    {0x80, 0x00, 0x00, 0x04, 0x10, 0x00, 0x00, 0x00},
                    "Unsupported image version",
                    nullptr,
                    0,
                    0},
        TrailerCase{"VersionTopBitClear4",
                    {0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},
                    "Unsupported image version",
                    nullptr,
                    0,
                    0},
        TrailerCase{"VersionTopBitClear5",
                    {0x05, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},
                    "Unsupported image version",
                    nullptr,
                    0,
                    0},
        TrailerCase{"VersionAboveV3",
                    {0x06, 0x00, 0x00, 0x80, 0x10, 0x00, 0x00, 0x00},
                    "Unsupported image version",
                    nullptr,
                    0,
                    0},
        TrailerCase{"VersionAllOnes",
                    {0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00},
                    "Unsupported image version",
                    nullptr,
                    0,
                    0},
        TrailerCase{"V2", Prefixed(4096, {0x04, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00}), nullptr,
                    "This is a v2 image\n", 0x80000004, 4096},
        TrailerCase{"V3", Prefixed(100, {0x05, 0x00, 0x00, 0x80, 0x12, 0x34, 0x56, 0x78}), nullptr,
                    "This is a v3 image\n", 0x80000005, 0x78563412},
        // Only the trailer: it passes, and the header it points at is not there.
        TrailerCase{"TrailerOnly",
                    {0x04, 0x00, 0x00, 0x80, 0x08, 0x00, 0x00, 0x00},
                    nullptr,
                    "This is a v2 image\n",
                    0x80000004,
                    8}),
    [](const testing::TestParamInfo<TrailerCase>& info) { return std::string(info.param.name); });

// The header position 8 is the very end of this 8-byte file: the trailer passes, and the failure
// comes from the step after it.
TEST(Trailer, OnlyATrailerFindsNoHeader) {
    fixture::ScratchDir dir;
    platform::InputFile file = fixture::OpenBytes(dir, "disc.cdi", {0x04, 0x00, 0x00, 0x80, 0x08, 0x00, 0x00, 0x00});
    cdi::Source source{file};
    cdi::ImageInfo image;
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    // Both steps share one image, and the trailer must be read first, as it fills in the header's
    // position.
    const auto failure = FailureOf([&] {
        cdi::ReadTrailer(source, image);
        cdi::ReadSessionCount(source, image);
    });

    EXPECT_TRUE(IsFormatError(failure, "Bad format: Could not find header"));
    // The first line comes from the trailer; the rest shows that the second step had begun before
    // it failed.
    EXPECT_EQ(console.Text(), "This is a v2 image\n\nAnalyzing image...\n");
}

// Writing the transcript to a file or /dev/null may leave an error number behind; the
// trailer must judge its own reads only.
TEST(Trailer, IgnoresAnErrorNumberLeftByEarlierOutput) {
    fixture::ScratchDir dir;
    platform::InputFile file =
        fixture::OpenBytes(dir, "disc.cdi", Prefixed(16, {0x05, 0x00, 0x00, 0x80, 0x08, 0x00, 0x00, 0x00}));
    cdi::Source source{file};
    cdi::ImageInfo image;
    platform::StringConsole console;
    platform::ScopedConsoleSink sink(console);

    // Set last, after the file is open and the console captured, so that no setup call can
    // overwrite it before the read.
    errno = ENOTTY;
    const auto failure = FailureOf([&] { cdi::ReadTrailer(source, image); });

    EXPECT_FALSE(failure) << failure->Text();
    // The version line shows that the trailer was accepted in full, not merely that nothing was
    // thrown.
    EXPECT_EQ(console.Text(), "This is a v3 image\n");
}

}  // namespace
