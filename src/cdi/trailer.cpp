#include "cdi/trailer.h"

#include "cdi/header_walk.h"
#include "core/fatal_error.h"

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
bool FindHeader(Source& source, std::int64_t imageSize, const CdiVersionRules& rules, std::uint32_t headerWord,
                std::int64_t& headerOffset) {
    switch (rules.headerWord) {
        case HeaderWord::Position: headerOffset = headerWord; return true;
        case HeaderWord::LengthToEnd:
            headerOffset = imageSize - std::int64_t{headerWord};
            return PreWalkHeader(source, rules, headerOffset, imageSize - kTrailerSize);
    }
    return false;
}

}  // namespace

Trailer ReadTrailer(Source& source, disc::ImageInfo& image) {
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
    source.SeekTo(size - kTrailerSize);
    if (!ReadHeaderBytes(source, trailer, sizeof trailer)) {
        FatalErrorWithReason(FatalKind::ImageReadFailed, source.Name(), core::kUnexpectedEnd);
    }
    source.trailerStart = size - kTrailerSize;
    const std::uint32_t versionWord = LittleEndian32(trailer);
    const std::uint32_t headerWord = LittleEndian32(trailer + 4);

    if (headerWord == 0) {
        FatalError(FatalKind::FormatError, "Bad image format");
    }
    if (!IsDiscJugglerWord(versionWord)) {
        FatalError(FatalKind::FormatError, core::kNotDiscJuggler);
    }
    const CdiVersionRules* rules = FindVersion(versionWord);
    std::int64_t headerOffset = 0;
    if (rules == nullptr || !FindHeader(source, size, *rules, headerWord, headerOffset)) {
        FatalError(FatalKind::FormatError, "Unsupported image version");
    }
    source.SeekTo(size);
    return Trailer{*rules, headerOffset};
}

}  // namespace cdi
