// Runs the whole conversion on an arbitrary input, in-process, in a private folder.
// Whatever the input, the pass must come back or fail through FatalFailure, never
// write more than it read plus the header chunks it can have, and hold no file open
// afterwards. A run that completes must leave a destination that is exactly its data
// area, its two staging files, the end chunk and the footer, with every track range
// of its chunks inside the data area.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/fatal_error.h"
#include "frontend/entry.h"
#include "frontend/report.h"
#include "platform/process/console.h"
#include "support/cdi_builder.h"
#include "support/nrg_reader.h"
#include "support/scratch.h"

namespace {

using fixture::kCueStage;
using fixture::kDaoStage;

constexpr const char* kSource = "image.cdi";
constexpr const char* kDestinationArgument = "image-out";
constexpr const char* kDestination = "image-out.nrg";

std::string workDir;
int workDirHandle = -1;
int startDirHandle = -1;

// The conversion writes its staging files into the current directory; libFuzzer reads
// and writes its corpus relative to the one it was started in.
class InWorkDir {
public:
    InWorkDir() { Change(workDirHandle); }
    ~InWorkDir() { Change(startDirHandle); }
    InWorkDir(const InWorkDir&) = delete;
    InWorkDir& operator=(const InWorkDir&) = delete;

private:
    static void Change(int handle) {
        if (::fchdir(handle) != 0) {
            std::perror("quillon fuzz: fchdir");
            std::abort();
        }
    }
};

void RemoveWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
}

[[noreturn]] void Finding(const std::string& what, const std::string& transcript) {
    std::fprintf(stderr, "\n*** %s\n--- transcript ---\n%s\n------------------\n", what.c_str(), transcript.c_str());
    std::abort();
}

bool Exists(const char* name) {
    std::error_code ignored;
    return std::filesystem::exists(name, ignored);
}

std::vector<std::uint8_t> Contents(const char* name) {
    if (!Exists(name)) {
        return {};
    }
    return fixture::ReadFile(name);
}

// The header chunks a run can add after its data area, from the sessions the pass
// announced: "CUES" 16n + 24 and "DAOI" 30n + 30 for a first session of n tracks, "SINF"
// for every session with tracks and "ETNF", 8 bytes and 20 per track, for every such
// session after the first; and "CDTX" right after "DAOI" where the disc's CD-Text was
// carried, as long as the disc-at-once stage says.
struct HeaderSizes {
    std::uint64_t cueStage = 0;
    std::uint64_t daoStage = 0;
    std::uint64_t Total() const { return cueStage + daoStage + 16; }  // "END!" and the footer
};

// The size of the "CDTX" chunk that follows "DAOI" in the disc-at-once stage, 0 without
// one; the stage must then hold at least `daoStage` bytes more.
std::uint64_t CdTextChunkSize(std::uint64_t daoStage) {
    const std::vector<std::uint8_t> dao = Contents(kDaoStage);
    if (dao.size() < 8 || daoStage == 0) {
        return 0;
    }
    const std::uint64_t at = 8 + std::uint64_t{fixture::BigEndian32At(dao, 4)};
    if (at + 8 > dao.size() || !std::equal(dao.begin() + static_cast<std::ptrdiff_t>(at),
                                           dao.begin() + static_cast<std::ptrdiff_t>(at + 4), "CDTX")) {
        return 0;
    }
    return 8 + std::uint64_t{fixture::BigEndian32At(dao, static_cast<std::size_t>(at + 4))};
}

HeaderSizes AnnouncedHeader(const std::string& transcript) {
    HeaderSizes sizes;
    std::size_t at = 0;
    while ((at = transcript.find("\nSession ", at)) != std::string::npos) {
        ++at;
        unsigned session = 0;
        unsigned tracks = 0;
        if (std::sscanf(transcript.c_str() + at, "Session %u has %u track(s)", &session, &tracks) != 2 || tracks == 0) {
            continue;
        }
        if (session == 1) {
            sizes.cueStage += 16 * std::uint64_t{tracks} + 24;
            sizes.daoStage += 30 * std::uint64_t{tracks} + 30;
        }
        sizes.daoStage += session == 1 ? 12 : 12 + 8 + 20 * std::uint64_t{tracks};
    }
    sizes.daoStage += CdTextChunkSize(sizes.daoStage);
    return sizes;
}

// The most track data a source of `size` bytes can give: every sector as it is stored,
// but those of read mode 3, which grow from 2368 bytes to 2448.
std::uint64_t MostTrackData(std::uint64_t size) {
    return size + size / 2368 * (2448 - 2368);
}

int LowestFreeDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd;
}

// Without a skipped track every byte range "DAOI" and "ETNF" give lies in the data
// area, in order. (A skipped track keeps its entries, which then point at data that
// was never written.)
void CheckTrackRanges(const fixture::NrgImage& nrg, const std::string& transcript) {
    const std::uint64_t dataArea = nrg.firstChunkOffset;
    auto inDataArea = [dataArea](std::uint64_t from, std::uint64_t to) { return from <= to && to <= dataArea; };
    for (const fixture::NrgChunk& chunk : nrg.chunks) {
        if (chunk.tag == "DAOI") {
            // 22 bytes of head after the size field, then 30 per track: 10 zero bytes,
            // sector size, mode, index 0, index 1 and end offsets.
            std::uint64_t previousEnd = 0;
            for (std::size_t entry = 22; entry + 30 <= chunk.body.size(); entry += 30) {
                const std::uint64_t index0 = fixture::BigEndian32At(chunk.body, entry + 18);
                const std::uint64_t index1 = fixture::BigEndian32At(chunk.body, entry + 22);
                const std::uint64_t end = fixture::BigEndian32At(chunk.body, entry + 26);
                if (index0 != previousEnd || !inDataArea(index0, index1) || !inDataArea(index1, end)) {
                    Finding("DAOI entry at " + std::to_string(entry) + " gives " + std::to_string(index0) + ", " +
                                std::to_string(index1) + ", " + std::to_string(end) + " in a data area of " +
                                std::to_string(dataArea),
                            transcript);
                }
                previousEnd = end;
            }
        } else if (chunk.tag == "ETNF") {
            // 20 bytes per track: offset, length, mode code, start address, 0.
            for (std::size_t entry = 0; entry + 20 <= chunk.body.size(); entry += 20) {
                const std::uint64_t offset = fixture::BigEndian32At(chunk.body, entry);
                const std::uint64_t length = fixture::BigEndian32At(chunk.body, entry + 4);
                if (!inDataArea(offset, offset + length)) {
                    Finding("ETNF gives " + std::to_string(length) + " bytes at " + std::to_string(offset) +
                                " in a data area of " + std::to_string(dataArea),
                            transcript);
                }
            }
        }
    }
}

void CheckCompleted(std::uint64_t sourceSize, const HeaderSizes& announced, const std::string& transcript) {
    if (transcript.find("\nAll done!\n") == std::string::npos) {
        Finding("completed run without \"All done!\"", transcript);
    }
    const std::vector<std::uint8_t> destination = Contents(kDestination);
    const std::vector<std::uint8_t> cue = Contents(kCueStage);
    const std::vector<std::uint8_t> dao = Contents(kDaoStage);
    if (cue.size() != announced.cueStage || dao.size() != announced.daoStage) {
        Finding("staging files of " + std::to_string(cue.size()) + " and " + std::to_string(dao.size()) +
                    " bytes, the sessions announce " + std::to_string(announced.cueStage) + " and " +
                    std::to_string(announced.daoStage),
                transcript);
    }
    const fixture::NrgImage nrg = fixture::ReadNrg(destination);
    if (!nrg.valid) {
        Finding("completed run with an inconsistent destination: " + nrg.problem, transcript);
    }
    const std::uint64_t dataArea = nrg.firstChunkOffset;
    if (dataArea > MostTrackData(sourceSize)) {
        Finding("data area of " + std::to_string(dataArea) + " bytes from a source of " + std::to_string(sourceSize),
                transcript);
    }
    std::vector<std::uint8_t> header(cue);
    header.insert(header.end(), dao.begin(), dao.end());
    constexpr std::uint8_t kEndAndFooterTag[12] = {'E', 'N', 'D', '!', 0, 0, 0, 0, 'N', 'E', 'R', 'O'};
    header.insert(header.end(), std::begin(kEndAndFooterTag), std::end(kEndAndFooterTag));
    for (int shift = 24; shift >= 0; shift -= 8) {
        header.push_back(static_cast<std::uint8_t>(dataArea >> shift));
    }
    if (destination.size() != dataArea + header.size() ||
        !std::equal(header.begin(), header.end(), destination.begin() + static_cast<std::ptrdiff_t>(dataArea))) {
        Finding("destination is not its data area, the staging files, the end chunk and the footer", transcript);
    }
    if (transcript.find("This track seems truncated") == std::string::npos) {
        CheckTrackRanges(nrg, transcript);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillon-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("quillon fuzz: private folder");
        std::abort();
    }
    workDir = pattern;
    workDirHandle = ::open(workDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    startDirHandle = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (workDirHandle < 0 || startDirHandle < 0) {
        std::perror("quillon fuzz: folders");
        std::abort();
    }
    std::atexit(RemoveWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InWorkDir inWorkDir;
    for (const char* name : {kSource, kDestination, kCueStage, kDaoStage}) {
        ::unlink(name);
    }
    fixture::WriteFile(kSource, std::vector<std::uint8_t>(data, data + size));

    const int freeBefore = LowestFreeDescriptor();
    platform::StringConsole console;
    bool completed = false;
    try {
        const platform::ScopedConsoleSink sink(console);
        if (frontend::Run({kSource, kDestinationArgument}) != frontend::kExitSuccess) {
            Finding("the pass returned a failure instead of raising it", console.Text());
        }
        completed = true;
    } catch (const core::FatalFailure&) {
    } catch (const std::exception& error) {
        Finding(std::string("the pass failed with another exception: ") + error.what(), console.Text());
    } catch (...) {
        Finding("the pass failed with something that is not an exception", console.Text());
    }
    const std::string& transcript = console.Text();
    if (LowestFreeDescriptor() != freeBefore) {
        Finding("a file is still open after the pass", transcript);
    }

    const HeaderSizes announced = AnnouncedHeader(transcript);
    std::error_code error;
    const std::uintmax_t written = std::filesystem::file_size(kDestination, error);
    if (!error && written > MostTrackData(size) + announced.Total()) {
        Finding("destination of " + std::to_string(written) + " bytes from a source of " + std::to_string(size) +
                    " and a header of at most " + std::to_string(announced.Total()),
                transcript);
    }
    if (completed) {
        CheckCompleted(size, announced, transcript);
    } else if (transcript.find("All done!") != std::string::npos) {
        Finding("a failed run said \"All done!\"", transcript);
    }
    return 0;
}
