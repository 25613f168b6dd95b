#include "cdi/source.h"

#include "frontend/fatal_error.h"

namespace cdi {

using frontend::FatalError;
using frontend::FatalKind;

void ReadHeaderBytes(Source& source, void* buffer, std::size_t count) {
    std::size_t done = 0;
    if (const int error = source.file.ReadAt(source.position, buffer, count, done); error != 0) {
        FatalError(FatalKind::ImageReadFailed, source.Name(), error);
    }
    if (done < count) {
        FatalError(FatalKind::FormatError, "Bad format: Image header is truncated");
    }
    source.position += static_cast<std::int64_t>(count);
}

std::uint8_t ReadHeader8(Source& source) {
    std::uint8_t byte = 0;
    ReadHeaderBytes(source, &byte, 1);
    return byte;
}

std::uint16_t ReadHeader16(Source& source) {
    std::uint8_t bytes[2];
    ReadHeaderBytes(source, bytes, sizeof bytes);
    return LittleEndian16(bytes);
}

std::uint32_t ReadHeader32(Source& source) {
    std::uint8_t bytes[4];
    ReadHeaderBytes(source, bytes, sizeof bytes);
    return LittleEndian32(bytes);
}

}  // namespace cdi
