// The NRG image, front to back, as a reader finds it:
//
//   data area  every track's written sectors, in the order the image stores them
//   "CUES"     the first session's cue sheet                         cue stage
//   "DAOI"     the first session's tracks and where each one lies    dao stage
//   "CDTX"     the disc's CD-Text, when it may be carried            dao stage
//   "SINF"     for each session with tracks, its track count         dao stage
//   "ETNF"     after the "SINF" of each later session, its tracks    dao stage
//   "END!"     an empty chunk
//   footer     "NERO" and the position of the first chunk
//
// The pass tells the layout of each track as it goes into the data area, and the layout
// keeps what the header needs of it: the track and its place (track_place.h). The chunks
// are made from those, and from what the image tells of the disc after its last
// session, only once the walk is done and the data copied: every value is known by
// then, so no chunk is ever begun before a value it holds. Where a place or an address
// does not fit its 32-bit field, the run stops as soon as it is known, before more data
// is copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/image_info.h"
#include "nrg/staging.h"
#include "nrg/track_place.h"
#include "platform/files/file.h"

namespace nrg {

class Layout {
public:
    // The data area goes to `destination`, the chunks to `stages`.
    Layout(platform::OutputFile& destination, HeaderStages& stages);

    // A track is about to be written where the data area ends so far, `dataAreaEnd`.
    // `trackNumber` counts the tracks of the whole image, from 1.
    void TrackBegins(const disc::SessionInfo& session, std::uint16_t trackNumber, const disc::TrackInfo& track,
                     std::uint64_t dataAreaEnd);

    // A session with tracks has had all of them.
    void SessionEnds(const disc::SessionInfo& session);

    // Makes every chunk into the header stages. Returns what the header leaves out of
    // what the image tells (a text per item, in the order the items would be written),
    // for the run to warn of.
    std::vector<std::string> MakeChunks(const disc::DiscInfo& disc);

    // Everything behind the data area, from the chunks the stages keep.
    void Finish();

private:
    platform::OutputFile& destination_;
    HeaderStages& stages_;
    std::vector<PlacedSession> sessions_;  // those with tracks
};

}  // namespace nrg
