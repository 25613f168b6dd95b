/*
 * Converts a CDI image to an NRG image in one forward walk over the source. The names are settled
 * first, then the source is opened and its trailer and session count are read, and only then is
 * the destination created. Track data goes straight to the destination, while header data gathers
 * in two stages that are injected behind it at the end. The descriptors and the track data share
 * one source file, so its position has to be put back after each copy. Failures travel as
 * exceptions to Main, which turns them into an exit status.
 */
#include "frontend/driver.h"

#include <cerrno>
#include <cstdint>

#include "cdi/descriptors.h"
#include "cdi/image_info.h"
#include "cdi/source.h"
#include "cdi/trailer.h"
#include "frontend/dialogs.h"
#include "frontend/fatal_error.h"
#include "frontend/naming.h"
#include "nrg/cue_sheet.h"
#include "nrg/dao_info.h"
#include "nrg/session_chunks.h"
#include "nrg/staging.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "transfer/track_transfer.h"

namespace frontend {

namespace {

constexpr const char* kBanner = "Quillon/DAO 0.9 beta3\n\n";

// The slash is there because PrintTrackLine puts the sector size right behind the name, as in
// "Mode1/2048". Any value other than audio and Mode 1 is shown as Mode 2.
const char* ModeName(std::uint32_t mode) {
    switch (mode) {
        case cdi::kModeAudio: return "Audio/";
        case cdi::kMode1: return "Mode1/";
        default: return "Mode2/";
    }
}

// A cancelled dialog is a normal ending, hence the success status. The text is flushed before the
// console is released.
int LeaveOnCancel() {
    platform::PrintText("Exit requested by user");
    platform::FlushConsole();
    platform::ReleaseConsole();
    return kExitSuccess;
}

// Opens the source, trying once more with ".cdi" appended when the name does not exist.
void OpenSource(platform::InputFile& source, std::string& sourceName) {
    platform::Print("Searching file: '%s'\n", sourceName.c_str());
    int error = source.Open(sourceName);
    // Only a missing file earns the second try; another error, such as a denied permission, is
    // reported at once under the name as given.
    if (error == ENOENT) {
        // This changes the caller's string, so a failure of the second try names the file tried
        // last: "disc" is reported as "disc.cdi".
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

}  // namespace

int RunConversion(const std::vector<std::string>& arguments) {
    platform::PrintText(kBanner);

    std::string sourceName;
    std::string destinationName;
    if (arguments.empty()) {
        if (!ChooseSourceImage(sourceName)) {
            return LeaveOnCancel();
        }
        if (!ChooseDestinationImage(destinationName)) {
            return LeaveOnCancel();
        }
    } else if (arguments.size() == 1) {
        sourceName = arguments[0];
        // Derived before OpenSource may append ".cdi", from the name as typed: "disc" and
        // "disc.cdi" both give "disc.nrg".
        destinationName = DestinationFromSource(sourceName);
    } else {
        sourceName = arguments[0];
        destinationName = CompleteDestination(arguments[1]);
    }

    platform::InputFile sourceFile;
    OpenSource(sourceFile, sourceName);
    cdi::Source source{sourceFile};

    cdi::ImageInfo image;
    cdi::SessionInfo session;
    // Declared outside the loops because the track number is counted up and not reset between
    // sessions, and because the last track read is still needed after the track loop.
    cdi::TrackInfo track;
    cdi::ReadTrailer(source, image);
    cdi::ReadSessionCount(source, image);

    platform::PrintText("Creating NRG file...\n");
    platform::OutputFile destination;
    // By now the source has been opened and its trailer and session count read, so a failure in
    // those steps leaves an existing destination as it was. The open source is passed along so
    // that Create can refuse to empty it.
    if (const int error = destination.Create(destinationName, &sourceFile); error != 0) {
        FatalCreateFailed(destinationName, error);
    }
    nrg::HeaderStages stages = nrg::CreateHeaderStages(sourceFile);

    // Where the current track's data begins in the destination. It equals the source
    // position dataOffset until a track loses bytes on the way (a skipped truncated
    // track, a later-session data track without pregap and run-out); the header must
    // point at the destination's bytes, so it is counted on its own.
    std::uint64_t lastTrackOffset = 0;
    // Source position from which the next descriptor is read: set behind the session header first,
    // then behind each track's descriptor.
    std::int64_t descriptorEnd = 0;

    for (std::uint16_t sessionsLeft = image.sessionCount; sessionsLeft > 0; --sessionsLeft) {
        ++session.sessionNumber;
        descriptorEnd = cdi::ReadSessionHeader(source, session);
        platform::Print("\nSession %u has %u track(s)\n", unsigned{session.sessionNumber},
                        unsigned{session.trackCount});

        if (session.trackCount == 0) {
            platform::PrintText("Open session\n");
        } else {
            const bool firstSession = session.sessionNumber == 1;
            if (firstSession) {
                // The cue sheet needs the first track's mode before the track loop has read any
                // descriptor, hence the look ahead. The loop reads the same descriptor again in
                // full, so the peek must not use it up.
                const std::uint32_t firstMode = cdi::PeekFirstTrackMode(source, descriptorEnd, image.version);
                nrg::BeginCueSheet(stages.cueStage, session.trackCount, firstMode);
                nrg::BeginDaoInfo(stages.daoStage, session.trackCount);
            }
            for (std::uint16_t tracksLeft = session.trackCount; tracksLeft > 0; --tracksLeft) {
                ++track.trackNumber;
                descriptorEnd = cdi::ReadTrackDescriptor(source, image.version, track);
                PrintTrackLine(track);
                // Taken before the transfer, while the count still excludes this track: after a
                // first track written as 1000 sectors of 2048 bytes, the second begins at 2048000.
                lastTrackOffset = destination.BytesWritten();
                if (firstSession) {
                    nrg::AppendCueTrack(stages.cueStage, track);
                    nrg::AppendDaoTrack(stages.daoStage, track, lastTrackOffset);
                }
                transfer::TransferTrack(sourceFile, destination, track, image, session);
                // The copy reads through the same file as the descriptors. Without this seek the
                // next descriptor, or the session trailer after the last track, would be read from
                // wherever the copy stopped.
                source.SeekTo(descriptorEnd);
            }
            if (firstSession) {
                // After the loop `track` holds the session's last track, which closes the cue
                // sheet.
                nrg::EndCueSheet(stages.cueStage, track);
            }
            nrg::WriteSessionChunks(stages.daoStage, session, track, lastTrackOffset);
        }
        // Empty sessions have a trailer to skip too; leaving it unread would put the next session
        // header out of step.
        cdi::SkipSessionTrailer(source, image.version);
    }

    // Both stages are complete only after the last session. The injection comes before Close so
    // that an error found on closing covers the header's bytes as well.
    nrg::InjectHeader(destination, stages);
    // Nothing is reported as done before the destination's last bytes are out.
    if (const int error = destination.Close(); error != 0) {
        FatalError(FatalKind::DestinationFailed, destinationName, error);
    }
    platform::PrintText("\nAll done!\n");
    platform::PrintText("Good burnin'...\n");
    platform::FlushConsole();
    return kExitSuccess;
}

// Only a FatalFailure becomes an exit status here; any other exception passes on to the caller.
int Main(const std::vector<std::string>& arguments) {
    try {
        return RunConversion(arguments);
    } catch (const FatalFailure& failure) {
        return ReportFatal(failure);
    }
}

}  // namespace frontend
