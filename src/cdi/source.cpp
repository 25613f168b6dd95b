#include "cdi/source.h"

#include <algorithm>
#include <cstring>

#include "core/fatal_error.h"

namespace cdi {

using core::FatalError;
using core::FatalKind;

namespace {

constexpr std::size_t kWindowSize = 64 * 1024;

// A seek or skip can put the position on either side of the window, so the sign is checked before
// the cast. With 65536 bytes held from 0, four bytes at 65532 fit, but at 65533 they need a
// refill.
bool InWindow(const Source& source, std::size_t count) {
    const std::int64_t offset = source.position - source.windowStart;
    return offset >= 0 && static_cast<std::uint64_t>(offset) + count <= source.window.size();
}

}  // namespace

bool ReadHeaderBytes(Source& source, void* buffer, std::size_t count, std::int64_t limit) {
    if (source.position < 0 || source.position > limit - static_cast<std::int64_t>(count)) {
        return false;
    }
    int error = 0;
    if (!InWindow(source, count)) {
        source.window.resize(std::max(kWindowSize, count));
        source.windowStart = source.position;
        std::size_t done = 0;
        error = source.file.ReadAt(source.position, source.window.data(), source.window.size(), done);
        source.window.resize(done);
    }
    // The window ends where the file does, so bytes missing from it are a short read; a
    // read error counts only when it cost bytes this read needs.
    if (!InWindow(source, count)) {
        if (error != 0) {
            FatalError(FatalKind::ImageReadFailed, source.Name(), error);
        }
        return false;
    }
    if (count > 0) {
        // An empty field (a name of no bytes) may come with no buffer at all.
        std::memcpy(buffer, source.window.data() + (source.position - source.windowStart), count);
    }
    source.position += static_cast<std::int64_t>(count);
    return true;
}

}  // namespace cdi
