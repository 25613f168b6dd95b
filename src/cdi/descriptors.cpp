/*
 * Reads the image header piece by piece for a caller that drives the order: session count, then
 * for each session its header, its track descriptors and its trailer. The pieces hand over through
 * the source's position, so one that doesn't seek starts where the last stopped. PreWalkHeader
 * instead runs the whole walk in one call, against a limit, and leaves the position moved.
 */
#include "cdi/descriptors.h"

#include "cdi/header_walk.h"
#include "core/fatal_error.h"
#include "platform/process/console.h"

namespace cdi {

using core::FatalError;
using core::FatalKind;

namespace {

// The pre-walk looks at nothing but the layout.
struct NoVisitor {
    void SessionBegins(const SessionInfo&, std::int64_t) {}
    void TrackRead(const SessionInfo&, TrackInfo&) {}
    void SessionEnds(const SessionInfo&, const TrackInfo&) {}
};

}  // namespace

void ReadSessionCount(Source& source, ImageInfo& image) {
    source.SeekTo(static_cast<std::int64_t>(image.headerOffset));
    std::uint8_t bytes[2] = {0, 0};
    std::size_t done = 0;
    if (const int error = source.file.ReadAt(source.position, bytes, sizeof bytes, done); error != 0) {
        FatalError(FatalKind::ImageReadFailed, source.Name(), error);
    }
    // A count that does not lie wholly in the file is no count at all.
    image.sessionCount = done == sizeof bytes ? LittleEndian16(bytes) : 0;
    // ReadAt is given its offset, so the position is moved past the count here.
    source.Skip(sizeof bytes);

    // Printed ahead of the check, so an image refused for its count still shows this line.
    platform::PrintText("\nAnalyzing image...\n");
    if (image.sessionCount == 0) {
        FatalError(FatalKind::FormatError, "Bad format: Could not find header");
    }
    platform::Print("Found %u session(s)\n", unsigned{image.sessionCount});
}

std::int64_t ReadSessionHeader(Source& source, SessionInfo& session) {
    PassReader in{source};
    walk::ReadSessionHeader(in, session);
    return source.position;
}

std::uint32_t PeekFirstTrackMode(Source& source, std::int64_t position, std::uint32_t version) {
    source.SeekTo(position);
    PassReader in{source};
    in.Skip(2 * static_cast<std::int64_t>(walk::TrackStartMark.size()));
    // Scratch track: whatever else the walk fills in is dropped with it.
    TrackInfo ahead;
    walk::WalkToMode(in, RulesOf(version), ahead);
    // Back to the first start mark, where ReadTrackDescriptor has to begin.
    source.SeekTo(position);
    return ahead.mode;
}

std::int64_t ReadTrackDescriptor(Source& source, std::uint32_t version, TrackInfo& track) {
    PassReader in{source};
    walk::ReadDescriptor(in, RulesOf(version), track);
    return source.position;
}

void SkipSessionTrailer(Source& source, std::uint32_t version) {
    source.Skip(RulesOf(version).sessionTrailer);
}

bool PreWalkHeader(Source& source, std::uint32_t version, std::int64_t headerStart, std::int64_t trailerStart) {
    if (headerStart < 0 || headerStart >= trailerStart) {
        return false;
    }
    source.SeekTo(headerStart);
    ProbeReader in{source, trailerStart};
    SessionInfo session;
    TrackInfo track;
    NoVisitor visitor;
    try {
        // The count is read inside the try as well, so a header ending within it gives false.
        WalkSessions(in, RulesOf(version), in.U16(), session, track, visitor);
    } catch (const HeaderEnds&) {
        return false;
    }
    return true;
}

}  // namespace cdi
