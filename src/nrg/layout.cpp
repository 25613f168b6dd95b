#include "nrg/layout.h"

#include <optional>

#include "nrg/cd_text.h"
#include "nrg/cd_text_chunk.h"
#include "nrg/chunk_output.h"
#include "nrg/cue_sheet.h"
#include "nrg/dao_info.h"
#include "nrg/disc_codes.h"
#include "nrg/session_chunks.h"

namespace nrg {

namespace {

// "END!" with size 0, then the footer: "NERO" and the position of the first chunk.
void AppendEnd(platform::OutputFile& destination, std::uint32_t firstChunkOffset) {
    ChunkBytes tail = NewChunk("END!", 0);
    ChunkBytes footer(8);
    PutTag(footer, 0, "NERO");
    PutBigEndian32(footer, 4, firstChunkOffset);
    tail.insert(tail.end(), footer.begin(), footer.end());
    AppendBytes(destination, tail);
}

// What "DAOI" and "CDTX" leave out of the disc's records, in the order they would be
// written: the MCN in the head, each track's ISRC in its entry, then the CD-Text.
std::vector<std::string> LeftOut(const PlacedSession& first, const disc::DiscInfo& disc,
                                 const std::optional<std::string>& cdTextRefusal) {
    std::vector<std::string> texts;
    if (McnLeftOut(disc)) {
        texts.emplace_back("MCN not carried: not 13 digits");
    }
    for (const PlacedTrack& placed : first.tracks) {
        if (IsrcLeftOut(placed.track)) {
            texts.push_back("ISRC of track " + std::to_string(placed.trackNumber) + " not carried: not a valid ISRC");
        }
    }
    if (cdTextRefusal) {
        texts.push_back("CD-Text not carried: " + *cdTextRefusal);
    }
    return texts;
}

// An image whose first session has no tracks has no "DAOI" and so no place for the
// disc's MCN and CD-Text: they are not carried either, and the run says so.
std::vector<std::string> LeftOutWithoutFirstSession(const disc::DiscInfo& disc) {
    constexpr const char* kNoPlace = " not carried: the first session has no tracks";
    std::vector<std::string> texts;
    if (disc.mcnValid != 0) {
        texts.push_back(std::string("MCN") + kNoPlace);
    }
    if (!disc.cdText.empty()) {
        texts.push_back(std::string("CD-Text") + kNoPlace);
    }
    return texts;
}

// What a later session's tracks have that its chunks have no place for: "SINF" and
// "ETNF" carry neither flags nor ISRCs, and only the first session has cue entries.
std::vector<std::string> LeftOutOfLaterSession(const PlacedSession& later) {
    constexpr const char* kNoPlace = " not carried: later sessions have no place for it";
    std::vector<std::string> texts;
    for (const PlacedTrack& placed : later.tracks) {
        const std::string track = " of track " + std::to_string(placed.trackNumber);
        if (TrackFlags(placed.track) != 0) {
            texts.push_back("flags" + track + kNoPlace);
        }
        if (CarriesIsrc(placed.track)) {
            texts.push_back("ISRC" + track + kNoPlace);
        }
    }
    return texts;
}

}  // namespace

Layout::Layout(platform::OutputFile& destination, HeaderStages& stages) : destination_(destination), stages_(stages) {}

void Layout::TrackBegins(const disc::SessionInfo& session, std::uint16_t trackNumber, const disc::TrackInfo& track,
                         std::uint64_t dataAreaEnd) {
    if (sessions_.empty() || sessions_.back().session.sessionNumber != session.sessionNumber) {
        sessions_.push_back(PlacedSession{session, {}});
    }
    const PlacedTrack placed{track, trackNumber, PlaceTrack(track, session, dataAreaEnd)};
    // The first session's entries refuse what they cannot hold before the track is
    // copied.
    if (session.sessionNumber == 1) {
        TrackProperAddress(track);
        FitDaoOffsets(placed.place);
    }
    sessions_.back().tracks.push_back(placed);
}

void Layout::SessionEnds(const disc::SessionInfo& session) {
    const PlacedSession& ended = sessions_.back();
    if (session.sessionNumber == 1) {
        LeadOutAddress(ended.tracks.back().track);
        return;
    }
    for (const PlacedTrack& placed : ended.tracks) {
        FitExtendedEntry(placed.place);
    }
}

std::vector<std::string> Layout::MakeChunks(const disc::DiscInfo& disc) {
    std::vector<std::string> leftOut;
    const auto said = [&leftOut](const std::vector<std::string>& texts) {
        leftOut.insert(leftOut.end(), texts.begin(), texts.end());
    };
    if (sessions_.empty() || sessions_.front().session.sessionNumber != 1) {
        said(LeftOutWithoutFirstSession(disc));
    }
    for (const PlacedSession& session : sessions_) {
        if (session.session.sessionNumber == 1) {
            stages_.cueStage.Append(CueSheetChunk(session.tracks));
            stages_.daoStage.Append(DaoInfoChunk(session.tracks, disc));
            std::optional<std::string> refusal;
            if (!disc.cdText.empty()) {
                refusal = CdTextRefusal(disc.cdText, session.session.trackCount);
                if (!refusal) {
                    stages_.daoStage.Append(CdTextChunk(disc.cdText));
                }
            }
            said(LeftOut(session, disc, refusal));
        } else {
            said(LeftOutOfLaterSession(session));
        }
        stages_.daoStage.Append(SessionChunks(session));
    }
    return leftOut;
}

void Layout::Finish() {
    const std::uint32_t firstChunkOffset = FitNrgField(destination_.BytesWritten());
    AppendStage(destination_, stages_.cueStage);
    AppendStage(destination_, stages_.daoStage);
    AppendEnd(destination_, firstChunkOffset);
}

}  // namespace nrg
