#include "cdi/trailer.h"

#include "cdi/descriptors.h"
#include "frontend/fatal_error.h"
#include "platform/console.h"

namespace cdi {

using frontend::FatalError;
using frontend::FatalErrorWithReason;
using frontend::FatalKind;

namespace {

constexpr std::int64_t kTrailerSize = 8;

// v3.5 counts its header back from the end of the file. The word alone does not make a
// v3.5 image: only a header that can be walked whole before the trailer does, so that
// any other file keeps its "Unsupported image version".
bool IsVersion35Header(Source& source, ImageInfo& image, std::uint32_t headerWord) {
    const std::int64_t headerStart = image.imageSize - std::int64_t{headerWord};
    if (!PreWalkHeader(source, CdiVersion35, headerStart, image.imageSize - kTrailerSize)) {
        return false;
    }
    image.headerOffset = static_cast<std::uint64_t>(headerStart);
    return true;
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
        FatalErrorWithReason(FatalKind::ImageReadFailed, source.Name(), frontend::kUnexpectedEnd);
    }
    image.version = LittleEndian32(trailer);
    const std::uint32_t headerWord = LittleEndian32(trailer + 4);
    image.headerOffset = headerWord;

    if (headerWord == 0) {
        FatalError(FatalKind::FormatError, "Bad image format");
    }
    if (image.version == CdiVersion2) {
        platform::PrintText("This is a v2 image\n");
    } else if (image.version == CdiVersion3) {
        platform::PrintText("This is a v3 image\n");
    } else if (image.version == CdiVersion35 && IsVersion35Header(source, image, headerWord)) {
        platform::PrintText("This is a v3.5 image\n");
    } else {
        FatalError(FatalKind::FormatError, "Unsupported image version");
    }
    source.SeekTo(size);
}

}  // namespace cdi
