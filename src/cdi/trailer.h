// The last 8 bytes of a DiscJuggler image: the format version and where the header is.
#pragma once

#include <cstdint>

#include "cdi/source.h"
#include "cdi/versions.h"
#include "disc/image_info.h"

namespace cdi {

// What the trailer tells of the image: the row of its version, which the header is
// walked by from then on, and where the header begins.
struct Trailer {
    const CdiVersionRules& version;
    // v2 and v3 store the header's absolute position; v3.5 stores the header's length
    // counted back from the end of the file instead.
    std::int64_t headerOffset;
};

// Measures the image into `image` and reads and checks its trailer. A v3.5 trailer is
// taken only once its header walks whole.
Trailer ReadTrailer(Source& source, disc::ImageInfo& image);

}  // namespace cdi
