#include "cdi/trailer.h"

#include "frontend/fatal_error.h"
#include "platform/console.h"

namespace cdi {

using frontend::FatalError;
using frontend::FatalErrorWithReason;
using frontend::FatalKind;

namespace {

constexpr std::int64_t kTrailerSize = 8;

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
    image.headerOffset = LittleEndian32(trailer + 4);
    source.SeekTo(size);

    if (image.headerOffset == 0) {
        FatalError(FatalKind::FormatError, "Bad image format");
    }
    if (image.version == CdiVersion2) {
        platform::PrintText("This is a v2 image\n");
    } else if (image.version == CdiVersion3) {
        platform::PrintText("This is a v3 image\n");
    } else {
        FatalError(FatalKind::FormatError, "Unsupported image version");
    }
}

}  // namespace cdi
