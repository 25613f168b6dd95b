#include "cdi/trailer.h"

#include "cdi/descriptors.h"
#include "core/fatal_error.h"
#include "platform/process/console.h"

namespace cdi {

using core::FatalError;
using core::FatalErrorWithReason;
using core::FatalKind;

namespace {

constexpr std::int64_t kTrailerSize = 8;

// Where the header begins, as the version's header word gives it. A header counted back
// from the end does not make an image by the word alone: only a header that can be
// walked whole before the trailer does, so that any other file keeps its "Unsupported
// image version".
bool FindHeader(Source& source, ImageInfo& image, const CdiVersionRules& rules, std::uint32_t headerWord) {
    switch (rules.headerWord) {
        case HeaderWord::Position: image.headerOffset = headerWord; return true;
        case HeaderWord::LengthToEnd: {
            const std::int64_t headerStart = image.imageSize - std::int64_t{headerWord};
            if (!PreWalkHeader(source, rules.word, headerStart, image.imageSize - kTrailerSize)) {
                return false;
            }
            image.headerOffset = static_cast<std::uint64_t>(headerStart);
            return true;
        }
    }
    return false;
}

}  // namespace

void ReadTrailer(Source& source, ImageInfo& image) {
    std::int64_t size = 0;
    const int sizeError = source.file.Size(size);
    if (sizeError == 0 && size < kTrailerSize) {
        FatalError(FatalKind::FormatError, "Image file is too short");
    }
    if (sizeError != 0) {
        FatalError(FatalKind::ImageReadFailed, source.Name(), sizeError);
    }
    image.imageSize = size;

    // Only the trailer's own operations count here: the console writes before it may
    // leave an error number behind without anything having gone wrong.
    std::uint8_t trailer[kTrailerSize];
    std::size_t done = 0;
    if (const int error = source.file.ReadAt(size - kTrailerSize, trailer, sizeof trailer, done); error != 0) {
        FatalError(FatalKind::ImageReadFailed, source.Name(), error);
    }
    if (done < sizeof trailer) {
        FatalErrorWithReason(FatalKind::ImageReadFailed, source.Name(), core::kUnexpectedEnd);
    }
    image.version = LittleEndian32(trailer);
    const std::uint32_t headerWord = LittleEndian32(trailer + 4);
    image.headerOffset = headerWord;

    if (headerWord == 0) {
        FatalError(FatalKind::FormatError, "Bad image format");
    }
    const CdiVersionRules* rules = FindVersion(image.version);
    if (rules == nullptr || !FindHeader(source, image, *rules, headerWord)) {
        FatalError(FatalKind::FormatError, "Unsupported image version");
    }
    platform::PrintText(rules->versionLine);
    source.SeekTo(size);
}

}  // namespace cdi
