// The last 8 bytes of a DiscJuggler image: the format version and where the header is.
#pragma once

#include "cdi/image_info.h"
#include "cdi/source.h"

namespace cdi {

// Measures the image, reads and checks its trailer, prints the version line and fills
// imageSize, version and headerOffset. A v3.5 trailer is taken only once its header
// walks whole; until then nothing is printed.
void ReadTrailer(Source& source, ImageInfo& image);

}  // namespace cdi
