// The image header: the session count, and per session its header, its track
// descriptors and its trailer. Only the fields the conversion uses are read; everything
// between them is passed over.
#pragma once

#include <cstdint>

#include "cdi/image_info.h"
#include "cdi/source.h"

namespace cdi {

// Seeks to the header, reads the session count and prints the two analysis lines.
void ReadSessionCount(Source& source, ImageInfo& image);

// Reads the track count of the session block at the current position; returns the
// position after the session header.
std::int64_t ReadSessionHeader(Source& source, SessionInfo& session);

// The mode word of the descriptor at `position`, read ahead without consuming it: the
// cue sheet's lead-in entry needs it before the descriptor itself is read. In v3.5 the
// mode word's place depends on the descriptor, hence the version.
std::uint32_t PeekFirstTrackMode(Source& source, std::int64_t position, std::uint32_t version);

// Reads and checks one descriptor into `track`; returns the position after it.
std::int64_t ReadTrackDescriptor(Source& source, std::uint32_t version, TrackInfo& track);

void SkipSessionTrailer(Source& source, std::uint32_t version);

// Walks the whole header from `headerStart` once, printing and refusing nothing: true
// when the header starts inside the file, every descriptor of every session shows both
// start marks and every read lies before `trailerStart`. It checks the layout only; the
// index count, sector size code and mode are left to the conversion's own walk, which
// refuses them with their own texts. A file that cannot be read is still a read error.
bool PreWalkHeader(Source& source, std::uint32_t version, std::int64_t headerStart, std::int64_t trailerStart);

}  // namespace cdi
