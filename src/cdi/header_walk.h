// The image header, read front to back: the session count, then per session its header,
// its track descriptors and its trailer. The conversion walks it once, each piece as it
// comes to it; a v3.5 trailer is only taken once the same walk has gone through its
// header whole (PreWalkHeader), and a v3.5 disc block once it walks whole. The walk reads
// and reports: a descriptor the conversion cannot use comes back with the text the
// conversion stops with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cdi/source.h"
#include "cdi/versions.h"
#include "disc/image_info.h"

namespace cdi {

// The session count at `headerOffset`, leaving the source right after it: 0 when the two
// bytes do not lie wholly in the file. A failed read is a read error.
std::uint16_t ReadSessionCount(Source& source, std::int64_t headerOffset);

// A header of no sessions is no header at all.
void RequireSessions(std::uint16_t sessionCount);

// One track descriptor as it was read.
struct Descriptor {
    // Both start marks open the descriptor. Without them nothing after them is read: the
    // fields' places are not known.
    bool marked = false;
    disc::TrackInfo track;
    // The text of the first check the descriptor fails, in this order: the start marks,
    // the index table, the sector size code, the mode. Nothing when it is usable.
    const char* refusal = nullptr;
};

class HeaderWalk {
public:
    // Walks the header by `version`'s layout from the source's position on. A read past
    // the end of the file means the header is cut off.
    HeaderWalk(Source& source, const CdiVersionRules& version);

    // The session header at the walk's position: the next session (numbered from 1) and
    // its track count.
    disc::SessionInfo ReadSessionHeader();

    Descriptor ReadTrackDescriptor();

    void SkipSessionTrailer();

    // After the last session: what the version's disc block tells of the disc. The block
    // counts only when it walks whole as real images have it (see header_walk.cpp);
    // otherwise, and in versions without one, the disc has nothing beside its tracks.
    // Never a failure but for a file that cannot be read.
    disc::DiscInfo ReadDiscBlock();

private:
    friend bool PreWalkHeader(Source& source, const CdiVersionRules& version, std::int64_t headerOffset,
                              std::int64_t trailerStart);

    // A walk that ends, quietly, where a read would reach `limit`.
    HeaderWalk(Source& source, const CdiVersionRules& version, std::int64_t limit);

    // Reads `count` bytes of the header; where the image ends first, the walk ends: a
    // walk with a limit quietly, the conversion's as a cut-off header.
    void Read(void* out, std::size_t count);
    // Reads a field that serves only what the disc holds beside its tracks: one that does
    // not lie wholly before the trailer reads as zeros, and the walk goes on.
    template <std::size_t N>
    void Field(std::array<std::uint8_t, N>& out);
    std::uint32_t Field32();
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    void Skip(std::int64_t count) { source_.Skip(count); }

    bool StartMarkFollows();
    bool ReadThroughMode(disc::TrackInfo& track);
    std::uint32_t ReadAfterMode(disc::TrackInfo& track);
    disc::DiscInfo WalkDiscBlock();

    Source& source_;
    const CdiVersionRules& version_;
    std::int64_t limit_;
    std::uint16_t sessionsRead_ = 0;
};

// Walks the whole header from `headerOffset` once, printing and refusing nothing: true
// when the header starts inside the file, every descriptor of every session shows both
// start marks and every read lies before `trailerStart`. It checks the layout only; the
// values the conversion refuses with their own texts are left to it. A file that cannot
// be read is still a read error.
bool PreWalkHeader(Source& source, const CdiVersionRules& version, std::int64_t headerOffset,
                   std::int64_t trailerStart);

}  // namespace cdi
