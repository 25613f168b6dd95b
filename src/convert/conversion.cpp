#include "convert/conversion.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "cdi/descriptors.h"
#include "cdi/header_walk.h"
#include "cdi/image_info.h"
#include "cdi/source.h"
#include "cdi/trailer.h"
#include "core/fatal_error.h"
#include "nrg/cue_sheet.h"
#include "nrg/dao_info.h"
#include "nrg/session_chunks.h"
#include "nrg/staging.h"
#include "platform/files/file.h"
#include "platform/process/console.h"
#include "transfer/track_transfer.h"

namespace convert {

namespace {

using core::FatalError;
using core::FatalKind;

const char* ModeName(std::uint32_t mode) {
    switch (mode) {
        case cdi::kModeAudio: return "Audio/";
        case cdi::kMode1: return "Mode1/";
        default: return "Mode2/";
    }
}

// Opens the source, trying once more with ".cdi" appended when the name does not exist.
void OpenSource(platform::InputFile& source, std::string& sourceName) {
    platform::Print("Searching file: '%s'\n", sourceName.c_str());
    int error = source.Open(sourceName);
    if (error == ENOENT) {
        sourceName += ".cdi";
        platform::Print("Not found. Trying '%s' instead...\n", sourceName.c_str());
        error = source.Open(sourceName);
    }
    if (error != 0) {
        FatalError(FatalKind::SourceNotFound, sourceName, error);
    }
    platform::PrintText("Found image file. Opening...\n");
}

void PrintTrackLine(const cdi::TrackInfo& track) {
    platform::Print("Saving  Track: %2u  Type: %s%u  Size: %-6lu  LBA: %-6lu", unsigned{track.trackNumber},
                    ModeName(track.mode), track.sectorSize, static_cast<unsigned long>(track.trackLength),
                    static_cast<unsigned long>(track.startLba));
}

// One run: the open files, the image's records and what the header chunks need of the
// tracks written so far. The header walk calls it at each session and track.
class Pass {
public:
    Pass(platform::InputFile& sourceFile, cdi::Source& source, const cdi::ImageInfo& image,
         platform::OutputFile& destination, nrg::HeaderStages& stages)
        : sourceFile_(sourceFile), source_(source), image_(image), destination_(destination), stages_(stages) {}

    void SessionBegins(const cdi::SessionInfo& session, std::int64_t descriptorsStart) {
        platform::Print("\nSession %u has %u track(s)\n", unsigned{session.sessionNumber},
                        unsigned{session.trackCount});
        described_.clear();
        if (session.trackCount == 0) {
            platform::PrintText("Open session\n");
            return;
        }
        if (session.sessionNumber == 1) {
            const std::uint32_t firstMode = cdi::PeekFirstTrackMode(source_, descriptorsStart, image_.version);
            nrg::BeginCueSheet(stages_.cueStage, session.trackCount, firstMode);
            nrg::BeginDaoInfo(stages_.daoStage, session.trackCount);
        }
    }

    void TrackRead(const cdi::SessionInfo& session, cdi::TrackInfo& track) {
        PrintTrackLine(track);
        if (session.sessionNumber == 1) {
            // The track's data begins where everything written so far ends.
            nrg::AppendCueTrack(stages_.cueStage, track);
            nrg::AppendDaoTrack(stages_.daoStage, track, destination_.BytesWritten());
        }
        const transfer::TrackWritten written =
            transfer::TransferTrack(sourceFile_, destination_, track, image_, session);
        // A later session's chunk describes each of its tracks by its track proper: an
        // audio track's pregap is written in front of it, a data track's is not.
        described_.push_back(nrg::ExtendedTrack{track, written.trackStart, written.trackBytes});
    }

    void SessionEnds(const cdi::SessionInfo& session, const cdi::TrackInfo& lastTrack) {
        if (session.trackCount == 0) {
            return;
        }
        if (session.sessionNumber == 1) {
            nrg::EndCueSheet(stages_.cueStage, lastTrack);
        }
        nrg::WriteSessionChunks(stages_.daoStage, session, described_);
    }

private:
    platform::InputFile& sourceFile_;
    cdi::Source& source_;
    const cdi::ImageInfo& image_;
    platform::OutputFile& destination_;
    nrg::HeaderStages& stages_;
    std::vector<nrg::ExtendedTrack> described_;
};

}  // namespace

void RunConversion(std::string sourceName, const std::string& destinationName) {
    platform::InputFile sourceFile;
    OpenSource(sourceFile, sourceName);
    cdi::Source source{sourceFile};

    cdi::ImageInfo image;
    cdi::SessionInfo session;
    cdi::TrackInfo track;
    cdi::ReadTrailer(source, image);
    cdi::ReadSessionCount(source, image);

    platform::PrintText("Creating NRG file...\n");
    // Nothing is written before the destination and the stages are known to be free.
    // The image goes to a new file that takes the destination's place only once it is
    // complete; any failure removes it and leaves an existing destination as it was.
    nrg::CheckStagesFree(destinationName);
    platform::OutputFile destination;
    if (const int error = destination.Replace(destinationName, &sourceFile); error != 0) {
        core::FatalCreateFailed(destinationName, error);
    }
    nrg::HeaderStages stages = nrg::CreateHeaderStages(sourceFile);

    Pass pass(sourceFile, source, image, destination, stages);
    cdi::PassReader reader{source};
    cdi::WalkSessions(reader, cdi::RulesOf(image.version), image.sessionCount, session, track, pass);

    nrg::InjectHeader(destination, stages);
    // Nothing is reported as done before the destination's last bytes are out and the
    // complete image is in its place.
    if (const int error = destination.Close(); error != 0) {
        FatalError(FatalKind::DestinationFailed, destinationName, error);
    }
    platform::PrintText("\nAll done!\n");
    platform::PrintText("Good burnin'...\n");
    platform::FlushConsole();
}

}  // namespace convert
