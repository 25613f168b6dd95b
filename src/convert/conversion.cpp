#include "convert/conversion.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cdi/header_walk.h"
#include "cdi/source.h"
#include "cdi/trailer.h"
#include "convert/track_step.h"
#include "convert/warnings.h"
#include "core/fatal_error.h"
#include "disc/image_info.h"
#include "nrg/layout.h"
#include "nrg/staging.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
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

// A name that leads to nothing: no such file, or a part of its path that is a file
// rather than a folder. Any other refusal comes from a source that is there.
bool NamesNothing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

[[noreturn]] void SourceFailed(const std::string& name, int error) {
    FatalError(NamesNothing(error) ? FatalKind::SourceNotFound : FatalKind::SourceOpenFailed, name, error);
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
            SourceFailed(typed, error);
        }
    }
    if (error != 0) {
        SourceFailed(sourceName, error);
    }
    platform::PrintText("Found image file. Opening...\n");
}

// The track line has no line break of its own: the copy's or the truncation text ends it.
void PrintTrackLine(std::uint16_t trackNumber, const disc::TrackInfo& track) {
    platform::Print("Saving  Track: %2u  Type: %s%u  Size: %-6lu  LBA: %-6lu", unsigned{trackNumber},
                    ModeName(track.mode), track.storedSectorSize, static_cast<unsigned long>(track.trackLength),
                    static_cast<unsigned long>(track.startLba));
}

// What a skipped track's place in the image lacks, by the descriptor's own counts.
std::string SkippedTrackText(std::uint16_t trackNumber, const disc::TrackInfo& track) {
    char text[128];
    std::snprintf(text, sizeof text, "track %u not written: the image stores %lu of its %lu + %lu sectors",
                  unsigned{trackNumber}, static_cast<unsigned long>(track.totalLength),
                  static_cast<unsigned long>(track.pregapLength), static_cast<unsigned long>(track.trackLength));
    return text;
}

// Where the pass stands.
struct Cursor {
    std::int64_t dataOffset = 0;    // where the next track's stored data begins in the source
    std::uint64_t dataAreaEnd = 0;  // where the data area ends so far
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
            for (std::uint16_t tracksLeft = session.trackCount; tracksLeft > 0; --tracksLeft) {
                ConvertTrack(session);
            }
            layout_.SessionEnds(session);
        }
        walk_.SkipSessionTrailer();
    }

    // One text per track skipped as truncated, in order; said once the run has
    // completed, as a run that fails leaves no image to lack them.
    const std::vector<std::string>& SkippedTracks() const { return skippedTracks_; }

private:
    void ConvertTrack(const disc::SessionInfo& session) {
        const cdi::Descriptor descriptor = walk_.ReadTrackDescriptor();
        if (descriptor.refusal != nullptr) {
            FatalError(FatalKind::FormatError, descriptor.refusal);
        }
        const disc::TrackInfo& track = descriptor.track;
        ++cursor_.trackNumber;
        PrintTrackLine(cursor_.trackNumber, track);
        layout_.TrackBegins(session, cursor_.trackNumber, track, cursor_.dataAreaEnd);
        const transfer::TrackReport report =
            TransferTrack(sourceFile_, destination_, track, session, image_, cursor_.dataOffset, cursor_.dataAreaEnd);
        if (transfer::IsTruncated(track)) {
            skippedTracks_.push_back(SkippedTrackText(cursor_.trackNumber, track));
        }
        cursor_.dataOffset = report.nextTrackData;
        cursor_.dataAreaEnd = report.dataAreaEnd;
    }

    platform::InputFile& sourceFile_;
    cdi::HeaderWalk& walk_;
    const disc::ImageInfo& image_;
    platform::OutputFile& destination_;
    nrg::Layout& layout_;
    Cursor cursor_;
    std::vector<std::string> skippedTracks_;
};

// The header chunks, once every track is in the data area; what they leave out of what
// the image tells is said as it is found.
void MakeHeader(nrg::Layout& layout, const disc::DiscInfo& discInfo, Warnings& warnings) {
    for (const std::string& leftOut : layout.MakeChunks(discInfo)) {
        warnings.Add(leftOut);
    }
    layout.Finish();
}

// The destination as the walk found it, written as its kind wants: a new image put in
// the place of the name, or an open file written as a stream.
class DestinationOutput {
public:
    DestinationOutput(platform::Destination destination, const platform::InputFile& source) : name_(destination.name) {
        if (destination.kind == platform::DestinationKind::Refused) {
            if (destination.refusal != nullptr) {
                core::FatalErrorWithReason(FatalKind::DestinationFailed, name_, destination.refusal);
            }
            core::FatalCreateFailed(name_, destination.error);
        }
        stream_ = destination.kind == platform::DestinationKind::Special ||
                  destination.kind == platform::DestinationKind::OwnOpenFile;
        const platform::StartResult started =
            stream_ ? streamFile_.Open(destination, source) : imageFile_.Replace(std::move(destination), source);
        if (started.isSource) {
            core::FatalWouldWriteOverSource(name_);
        }
        if (started.error != 0) {
            core::FatalCreateFailed(name_, started.error);
        }
    }

    platform::OutputFile& File() { return stream_ ? static_cast<platform::OutputFile&>(streamFile_) : imageFile_; }

    // Nothing is reported as done before the destination's last bytes are out and the
    // complete image is in its place. Once it is, a folder that could not be forced to
    // the disk is only a warning: the run did its work, but a crash could undo it.
    void Close(Warnings& warnings) {
        if (const int error = stream_ ? streamFile_.Close() : imageFile_.Close(); error != 0) {
            FatalError(FatalKind::DestinationFailed, name_, error);
        }
        if (!stream_ && imageFile_.FolderNotForced() != 0) {
            warnings.Add(imageFile_.FolderName() + " could not be forced to disk: " +
                         std::strerror(imageFile_.FolderNotForced()) + "; a crash now could bring back the old image");
        }
    }

private:
    std::string name_;
    bool stream_ = false;
    platform::ImageFile imageFile_;
    platform::StreamFile streamFile_;
};

// Where the destination's name leads, for the stages' look: the walk's findings.
nrg::DestinationPlace PlaceOf(const platform::Destination& destination) {
    nrg::DestinationPlace place;
    place.folder = destination.folderFacts;
    // The last part only: on Windows, which holds no folder open, the walk's name is a
    // whole path.
    place.name = std::string(platform::SplitPath(destination.finalName).name);
    place.file = destination.facts;
    return place;
}

void WarnNotKept(Warnings& warnings, const std::vector<nrg::StageNotKept>& stages) {
    for (const nrg::StageNotKept& stage : stages) {
        warnings.Add("staging file not kept: " + stage.name + ": " + stage.reason);
    }
}

// The destination opened, the sessions walked and the image put in place. Returns the
// texts of the tracks skipped as truncated, in order.
std::vector<std::string> ConvertInto(platform::InputFile& sourceFile, cdi::Source& source, const cdi::Trailer& trailer,
                                     const disc::ImageInfo& image, platform::Destination destinationFound,
                                     nrg::HeaderStages& stages, Warnings& warnings) {
    // The image goes to a new file that takes the destination's place only once it is
    // complete; any failure removes it and leaves an existing destination as it was.
    DestinationOutput output(std::move(destinationFound), sourceFile);
    WarnNotKept(warnings, nrg::MakeStages(stages));
    platform::OutputFile& destination = output.File();
    nrg::Layout layout(destination, stages);

    cdi::HeaderWalk walk(source, trailer.version);
    Pass pass(sourceFile, walk, image, destination, layout);
    for (std::uint16_t sessionsLeft = image.sessionCount; sessionsLeft > 0; --sessionsLeft) {
        pass.ConvertSession();
    }
    const disc::DiscInfo discInfo = walk.ReadDiscBlock();

    platform::PrintText("\nInjecting NRG header...\n");
    MakeHeader(layout, discInfo, warnings);
    output.Close(warnings);
    return pass.SkippedTracks();
}

}  // namespace

std::vector<std::string> RunConversion(std::string sourceName, platform::Destination destinationFound) {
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
    nrg::HeaderStages stages = nrg::CreateHeaderStages(sourceFile, PlaceOf(destinationFound));
    WarnNotKept(warnings, nrg::StagesNotKept(stages));
    std::vector<std::string> skippedTracks;
    try {
        skippedTracks = ConvertInto(sourceFile, source, trailer, image, std::move(destinationFound), stages, warnings);
    } catch (...) {
        // A run that fails still says which staging files it could not write before the
        // failure is reported.
        WarnNotKept(warnings, nrg::CloseStages(stages));
        throw;
    }
    WarnNotKept(warnings, nrg::CloseStages(stages));
    platform::PrintText("\nAll done!\n");
    platform::PrintText("Good burnin'...\n");
    platform::FlushConsole();
    for (const std::string& text : skippedTracks) {
        warnings.Add(text);
    }
    return warnings.Lines();
}

}  // namespace convert
