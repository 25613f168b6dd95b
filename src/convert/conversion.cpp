#include "convert/conversion.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "cdi/header_walk.h"
#include "cdi/source.h"
#include "cdi/trailer.h"
#include "convert/track_data.h"
#include "convert/warnings.h"
#include "core/fatal_error.h"
#include "disc/image_info.h"
#include "nrg/layout.h"
#include "nrg/staging.h"
#include "platform/files/file.h"
#include "platform/files/primitives.h"
#include "platform/process/console.h"
#include "transfer/track_transfer.h"

namespace convert {

namespace {

using core::FatalError;
using core::FatalKind;

const char* ModeName(std::uint32_t mode) {
    switch (mode) {
        case disc::kModeAudio: return "Audio/";
        case disc::kMode1: return "Mode1/";
        default: return "Mode2/";
    }
}

// Opens the source, trying once more with ".cdi" appended when the name does not exist.
void OpenSource(platform::InputFile& source, std::string& sourceName) {
    platform::Print("Searching file: '%s'\n", sourceName.c_str());
    int error = source.Open(sourceName);
    if (error == ENOENT) {
        const std::string typed = sourceName;
        sourceName += ".cdi";
        platform::Print("Not found. Trying '%s' instead...\n", sourceName.c_str());
        error = source.Open(sourceName);
        // Neither name exists: the one to correct is the one the user typed.
        if (error == ENOENT) {
            FatalError(FatalKind::SourceNotFound, typed, error);
        }
    }
    if (error != 0) {
        FatalError(FatalKind::SourceNotFound, sourceName, error);
    }
    platform::PrintText("Found image file. Opening...\n");
}

// The track line has no line break of its own: the copy's or the truncation text ends it.
void PrintTrackLine(std::uint16_t trackNumber, const disc::TrackInfo& track) {
    platform::Print("Saving  Track: %2u  Type: %s%u  Size: %-6lu  LBA: %-6lu", unsigned{trackNumber},
                    ModeName(track.mode), track.storedSectorSize, static_cast<unsigned long>(track.trackLength),
                    static_cast<unsigned long>(track.startLba));
}

// Where the pass stands.
struct Cursor {
    std::int64_t source = 0;        // where the next track's stored data begins
    std::uint64_t destination = 0;  // where the data area ends so far
    std::uint16_t trackNumber = 0;  // the tracks read so far, across all sessions
};

// One run over the sessions of the header, in the order they are stored: each track's
// data into the data area, and what the header chunks need of it into the layout.
class Pass {
public:
    Pass(platform::InputFile& sourceFile, cdi::HeaderWalk& walk, const disc::ImageInfo& image,
         platform::OutputFile& destination, nrg::Layout& layout)
        : sourceFile_(sourceFile), walk_(walk), image_(image), destination_(destination), layout_(layout) {}

    void ConvertSession() {
        const disc::SessionInfo session = walk_.ReadSessionHeader();
        platform::Print("\nSession %u has %u track(s)\n", unsigned{session.sessionNumber},
                        unsigned{session.trackCount});
        if (session.trackCount == 0) {
            platform::PrintText("Open session\n");
        } else {
            if (session.sessionNumber == 1) {
                layout_.FirstSessionBegins(session.trackCount, walk_.PeekTrackMode());
            }
            disc::TrackInfo track;
            for (std::uint16_t tracksLeft = session.trackCount; tracksLeft > 0; --tracksLeft) {
                track = ConvertTrack(session);
            }
            layout_.SessionEnds(session, track);
        }
        walk_.SkipSessionTrailer();
    }

private:
    disc::TrackInfo ConvertTrack(const disc::SessionInfo& session) {
        const cdi::Descriptor descriptor = walk_.ReadTrackDescriptor();
        if (descriptor.refusal != nullptr) {
            FatalError(FatalKind::FormatError, descriptor.refusal);
        }
        const disc::TrackInfo& track = descriptor.track;
        ++cursor_.trackNumber;
        PrintTrackLine(cursor_.trackNumber, track);
        layout_.TrackBegins(session, cursor_.trackNumber, track, cursor_.destination);
        const transfer::TrackWritten written =
            TransferTrack(sourceFile_, destination_, track, session, image_, cursor_.source, cursor_.destination);
        layout_.TrackWritten(track, written.trackStart, written.trackBytes);
        cursor_.source = written.nextTrackData;
        cursor_.destination = written.end;
        return track;
    }

    platform::InputFile& sourceFile_;
    cdi::HeaderWalk& walk_;
    const disc::ImageInfo& image_;
    platform::OutputFile& destination_;
    nrg::Layout& layout_;
    Cursor cursor_;
};

// What the destination's name leads to, for the stages' look: the one place where the
// pass finds it. What cannot be found matches no staging file; the destination's own
// opening then says why it cannot be reached.
nrg::DestinationPlace FindDestinationPlace(const std::string& destinationName) {
    namespace os = platform::os;
    const std::filesystem::path target = os::Current().linkTarget(destinationName);
    const std::filesystem::path folder = target.parent_path();
    nrg::DestinationPlace place;
    os::Current().factsOfPath(folder.empty() ? "." : folder.string(), place.folder);
    place.name = target.filename().string();
    os::Current().factsOfPath(target.string(), place.file);
    return place;
}

void WarnNotKept(Warnings& warnings, const std::vector<nrg::StageNotKept>& stages) {
    for (const nrg::StageNotKept& stage : stages) {
        warnings.Add("staging file not kept: " + stage.name + ": " + stage.reason);
    }
}

// The destination opened, the sessions walked and the image put in place.
void ConvertInto(platform::InputFile& sourceFile, cdi::Source& source, const cdi::Trailer& trailer,
                 const disc::ImageInfo& image, const std::string& destinationName, nrg::HeaderStages& stages,
                 Warnings& warnings) {
    // The image goes to a new file that takes the destination's place only once it is
    // complete; any failure removes it and leaves an existing destination as it was.
    platform::OutputFile destination;
    if (const int error = destination.Replace(destinationName, &sourceFile); error != 0) {
        core::FatalCreateFailed(destinationName, error);
    }
    WarnNotKept(warnings, nrg::MakeStages(stages));
    nrg::Layout layout(destination, stages);

    cdi::HeaderWalk walk(source, trailer.version);
    Pass pass(sourceFile, walk, image, destination, layout);
    for (std::uint16_t sessionsLeft = image.sessionCount; sessionsLeft > 0; --sessionsLeft) {
        pass.ConvertSession();
    }

    platform::PrintText("\nInjecting NRG header...\n");
    layout.Finish();
    // Nothing is reported as done before the destination's last bytes are out and the
    // complete image is in its place.
    if (const int error = destination.Close(); error != 0) {
        FatalError(FatalKind::DestinationFailed, destinationName, error);
    }
}

}  // namespace

transfer::TrackWritten TransferTrack(platform::InputFile& source, platform::OutputFile& destination,
                                     const disc::TrackInfo& track, const disc::SessionInfo& session,
                                     const disc::ImageInfo& image, std::int64_t dataOffset,
                                     std::uint64_t destinationPosition) {
    if (transfer::IsTruncated(track)) {
        platform::PrintText("\nThis track seems truncated. Skipping...");
        return transfer::SkipTrack(track, session, dataOffset, destinationPosition);
    }
    transfer::CheckTrackInImage(track, dataOffset, image);
    transfer::CopyPregap(source, destination, track, session, dataOffset);
    platform::PrintText("\n");
    return transfer::CopyTrackProper(source, destination, track, session, dataOffset, image);
}

std::vector<std::string> RunConversion(std::string sourceName, const std::string& destinationName) {
    Warnings warnings;
    platform::InputFile sourceFile;
    OpenSource(sourceFile, sourceName);
    cdi::Source source{sourceFile};

    disc::ImageInfo image;
    const cdi::Trailer trailer = cdi::ReadTrailer(source, image);
    platform::PrintText(trailer.version.versionLine);
    image.sessionCount = cdi::ReadSessionCount(source, trailer.headerOffset);
    platform::PrintText("\nAnalyzing image...\n");
    cdi::RequireSessions(image.sessionCount);
    platform::Print("Found %u session(s)\n", unsigned{image.sessionCount});

    platform::PrintText("Creating NRG file...\n");
    // The staging files are looked at before the destination is touched; those that
    // cannot be kept are said at once, and the conversion goes on without them.
    nrg::HeaderStages stages = nrg::CreateHeaderStages(sourceFile, FindDestinationPlace(destinationName));
    WarnNotKept(warnings, nrg::StagesNotKept(stages));
    try {
        ConvertInto(sourceFile, source, trailer, image, destinationName, stages, warnings);
    } catch (...) {
        // A run that fails still leaves its staging files as far as it got, and says
        // which it could not write before the failure is reported.
        WarnNotKept(warnings, nrg::CloseStages(stages));
        throw;
    }
    WarnNotKept(warnings, nrg::CloseStages(stages));
    platform::PrintText("\nAll done!\n");
    platform::PrintText("Good burnin'...\n");
    platform::FlushConsole();
    return warnings.Lines();
}

}  // namespace convert
