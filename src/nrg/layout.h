// The NRG image, front to back, as a reader finds it:
//
//   data area  every track's written sectors, in the order the image stores them
//   "CUES"     the first session's cue sheet                         cue stage
//   "DAOI"     the first session's tracks and where each one lies    dao stage
//   "SINF"     for each session with tracks, its track count         dao stage
//   "ETNF"     after the "SINF" of each later session, its tracks    dao stage
//   "END!"     an empty chunk
//   footer     "NERO" and the position of the first chunk
//
// The chunks come into being while the data area is written, track by track, and "CUES"
// and "DAOI" grow at the same time; so each goes to its header stage as soon as its
// values are known (kept in memory and recorded in the stage's staging file), and the
// stages are appended behind the data at the end. The pass tells the layout where the
// walk stands; the layout decides what that adds.
#pragma once

#include <cstdint>
#include <vector>

#include "disc/image_info.h"
#include "nrg/session_chunks.h"
#include "nrg/staging.h"
#include "platform/files/file.h"

namespace nrg {

class Layout {
public:
    // The data area goes to `destination`, the chunks to `stages`.
    Layout(platform::OutputFile& destination, HeaderStages& stages);

    // The first session, when it has tracks: "CUES" opens with a lead-in entry of the
    // kind of its first track, and "DAOI" opens.
    void FirstSessionBegins(std::uint16_t trackCount, std::uint32_t firstMode);

    // A track is about to be written to the data area at `dataPosition`. `trackNumber`
    // counts the tracks of the whole image, from 1.
    void TrackBegins(const disc::SessionInfo& session, std::uint16_t trackNumber, const disc::TrackInfo& track,
                     std::uint64_t dataPosition);

    // A track went into the data area: its track proper lies at `trackStart` and is
    // `trackBytes` long there.
    void TrackWritten(const disc::TrackInfo& track, std::uint64_t trackStart, std::uint64_t trackBytes);

    // A session with tracks ends with `lastTrack`.
    void SessionEnds(const disc::SessionInfo& session, const disc::TrackInfo& lastTrack);

    // Everything behind the data area, from the chunks the stages keep.
    void Finish();

private:
    platform::OutputFile& destination_;
    HeaderStages& stages_;
    std::vector<ExtendedTrack> described_;  // the session's tracks so far
};

}  // namespace nrg
