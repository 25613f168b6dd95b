// The built program in hostile surroundings: links and files planted where it writes,
// among them another user's in a shared folder, a destination that is really its source
// or one of its staging files, closed or broken standard streams, a second conversion in
// the same folder, signals midway, a failed run over a complete image, and too little
// memory. Whatever happens, nothing outside the destination and the two staging files is
// written, the destination is either the complete image or what it was before the run,
// and the image holds nobody's bytes but the run's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/scratch.h"
#include "support/transcript.h"
#include "support/unnamed_files.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using namespace fixture;

constexpr const char* kSource = "disc.cdi";
constexpr const char* kImage = "disc.nrg";

const std::string kOverSource = "Would write over the source image";

// Two sessions; the first track is copied in several pieces.
ImageLayout SampleLayout() {
    return Image(kVersion3, {{{Track(0, 2, 150, 3000), Track(1, 0, 0, 40)}}, {{Track(2, 1, 150, 100)}}});
}

// After its first track this image prints more than a pipe of one page and the program's
// own output buffer hold together, so a run whose output nobody reads stops midway, with
// its destination begun and its staging files in place, until it is read or ended.
ImageLayout ChattyLayout() {
    SessionLayout session{{Track(0, 2, 0, 3000)}};
    for (int i = 0; i < 90; ++i) {
        session.tracks.push_back(Track(0, 2, 0, 1));
    }
    return Image(kVersion3, {session});
}

// ------------------------------------------------------------------------- helpers

// What a folder holds, every name with its kind and its link text or a digest of its
// bytes, so that two looks at it show any file that appeared, went or changed.
using Look = std::map<std::string, std::string>;

std::string Digest(const Bytes& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    return std::to_string(bytes.size()) + " bytes, digest " + std::to_string(hash);
}

Look LookAt(const std::string& folder) {
    Look look;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        struct stat info {};
        ::lstat(path.c_str(), &info);
        if (S_ISLNK(info.st_mode)) {
            look[entry.path().filename().string()] = "link to " + std::filesystem::read_symlink(path).string();
        } else if (S_ISDIR(info.st_mode)) {
            look[entry.path().filename().string()] = "folder";
        } else if (S_ISFIFO(info.st_mode)) {
            look[entry.path().filename().string()] = "fifo";
        } else {
            look[entry.path().filename().string()] = "file of " + Digest(ReadFile(path));
        }
    }
    return look;
}

// The replacement a run was writing, by the name it gives such files.
bool HoldsUnfinishedImage(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".quillon-", 0) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Names(const Look& look) {
    std::vector<std::string> names;
    for (const auto& [name, what] : look) {
        names.push_back(name);
    }
    return names;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Link(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
}

// A copy of `from` with the same modification time to the nanosecond, as a second mount
// of the same file shows it.
void CopyWithTime(const std::string& from, const std::string& to, const Bytes& bytes) {
    WriteFile(to, bytes);
    struct stat info {};
    ::stat(from.c_str(), &info);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
}

// The files a clean run writes.
struct Reference {
    Bytes image;
    Bytes cueStage;
    Bytes daoStage;
    std::string transcript;
};

Reference ConvertCleanly(const ImageLayout& layout) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(layout).bytes);
    const RunResult run = RunQuillon({kSource}, dir.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return {ReadFile(dir.File(kImage)), ReadFile(dir.File(kCueStage)), ReadFile(dir.File(kDaoStage)), run.out};
}

const Reference& SampleReference() {
    static const Reference reference = ConvertCleanly(SampleLayout());
    return reference;
}

// A run of the built program, as RunQuillon has it; `adjust` runs in the child just
// before the program starts.
class Child : public ProgramRun {
public:
    Child(const std::vector<std::string>& arguments, const std::string& workDir,
          const std::function<void()>& adjust = {}, const std::vector<std::string>& environment = {})
        : ProgramRun(QuillonPath(), arguments, workDir, environment, adjust) {}
};

// A run whose standard output is a pipe of one page that the test reads only as far as
// it wants: the chatty image then holds the run midway.
class HeldRun {
public:
    HeldRun(const std::vector<std::string>& arguments, const std::string& workDir,
            const std::function<void()>& adjust = {}) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        readEnd_ = ends[0];
        if (::fcntl(ends[1], F_SETPIPE_SZ, 4096) < 0) {
            throw std::runtime_error("cannot make the pipe small");
        }
        const int writeEnd = ends[1];
        child_ = std::make_unique<Child>(arguments, workDir, [writeEnd, adjust] {
            ::dup2(writeEnd, 1);
            if (adjust) {
                adjust();
            }
        });
        ::close(writeEnd);
    }

    ~HeldRun() {
        child_.reset();
        ::close(readEnd_);
    }

    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Reads until `text` has come out; false if the run ends or stalls first.
    bool ReadUntil(const std::string& text) {
        while (output_.find(text) == std::string::npos) {
            if (!ReadSome()) {
                return false;
            }
        }
        return true;
    }

    // Reads to the end, so that the run can finish.
    void Drain() {
        while (ReadSome()) {
        }
    }

    Child& Process() { return *child_; }
    const std::string& Output() const { return output_; }

private:
    bool ReadSome() {
        pollfd ready{readEnd_, POLLIN, 0};
        if (::poll(&ready, 1, 30000) <= 0) {
            return false;
        }
        char piece[4096];
        const ssize_t got = ::read(readEnd_, piece, sizeof piece);
        if (got <= 0) {
            return false;
        }
        output_.append(piece, static_cast<std::size_t>(got));
        return true;
    }

    int readEnd_ = -1;
    std::unique_ptr<Child> child_;
    std::string output_;
};

// The status of a child that could not be kept from making files without a name.
constexpr int kNoFilter = 98;

// In the child: no file without a name can be made, so the run names its new file from
// the start, as on a file system without O_TMPFILE.
void WithoutUnnamedFiles() {
    if (!fixture::RefuseUnnamedFiles()) {
        ::_exit(kNoFilter);
    }
}

// Whether the process `pid` holds a file open that has no name in `folder` (one made
// with O_TMPFILE, which the system shows as removed): its new image, begun.
bool HoldsUnnamedFileIn(int pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind(folder + "/", 0) == 0 && EndsWith(target, " (deleted)")) {
            return true;
        }
    }
    return false;
}

// The folder a run works in and another one, where planted links lead.
struct Folders {
    ScratchDir work;
    ScratchDir elsewhere;
    std::string At(const std::string& name) const { return work.File(name); }
    std::string Away(const std::string& name) const { return elsewhere.File(name); }
};

using Plant = std::function<void(const Folders&)>;

void WriteSource(const Folders& folders, const ImageLayout& layout) {
    WriteFile(folders.At(kSource), BuildCdi(layout).bytes);
}

// A chain of `count` links in the work folder from the image's name to "end.nrg" in the
// other folder ("@/"), disc.nrg -> hop2 -> ... -> hopN -> end.nrg: each link's text.
std::map<std::string, std::string> ChainOfLinks(int count) {
    std::map<std::string, std::string> links;
    for (int hop = 1; hop <= count; ++hop) {
        links[hop == 1 ? std::string(kImage) : "hop" + std::to_string(hop)] =
            hop == count ? "@/end.nrg" : "hop" + std::to_string(hop + 1);
    }
    return links;
}

void PlantChain(const Folders& folders, int count) {
    for (const auto& [name, text] : ChainOfLinks(count)) {
        Link(text.rfind("@/", 0) == 0 ? folders.Away(text.substr(2)) : text, folders.At(name));
    }
}

// ----------------------------------------------------------------- refused set-ups

// Each is refused with DestinationFailed before anything is written: the folders hold
// afterwards what they held before, but for the staging files the run may have made.
struct RefusedCase {
    const char* name;
    Plant plant;
    std::vector<std::string> arguments;  // none: the names come from the file dialogs
    std::string lineName;
    std::string reason;
    std::vector<std::string> mayAppear;
    bool needsNonRoot = false;
    bool needsRoot = false;  // to give a planted link to another user
};

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, BeforeAnythingIsWritten) {
    const RefusedCase& c = GetParam();
    if (c.needsNonRoot && ::geteuid() == 0) {
        GTEST_SKIP() << "running as root, whom file permissions do not stop";
    }
    if (c.needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "not running as root, who alone can give a link to another user";
    }
    const Folders folders;
    WriteSource(folders, SampleLayout());
    c.plant(folders);
    const Look workBefore = LookAt(folders.work.Path());
    const Look elsewhereBefore = LookAt(folders.elsewhere.Path());

    // No arguments: the dialogs are a zenity of the test's own, planted elsewhere.
    const std::vector<std::string> dialogs = {"DISPLAY=:0", "PATH=" + folders.elsewhere.Path() + ":/usr/bin:/bin"};
    Child child(c.arguments, folders.work.Path(), {}, c.arguments.empty() ? dialogs : std::vector<std::string>{});
    const RunResult run = child.Wait();

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(EndsWith(run.out, ConsoleLine(c.lineName, c.reason))) << run.out;
    EXPECT_EQ(run.err, kCouldNotSaveImage);
    Look workAfter = LookAt(folders.work.Path());
    for (const std::string& name : c.mayAppear) {
        if (workBefore.count(name) == 0) {
            workAfter.erase(name);
        }
    }
    EXPECT_EQ(workAfter, workBefore);
    EXPECT_EQ(LookAt(folders.elsewhere.Path()), elsewhereBefore);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Refused,
                         testing::Values(
                             // The source under another name: a link to it, and a copy on another file
                             // system that agrees in size, modification time and bytes, as a second mount
                             // of it shows it (a bind mount of another file system, a FUSE view, an
                             // overlay) with other device and inode numbers.
                             RefusedCase{"DestinationLinkedToTheSource",
                                         [](const Folders& f) { Link(kSource, f.At(kImage)); },
                                         {kSource},
                                         kImage,
                                         kOverSource,
                                         {}},
                             RefusedCase{"DestinationIsTheSourceSeenElsewhere",
                                         [](const Folders& f) {
                                             static const ScratchDir otherFileSystem("/dev/shm");
                                             const std::string copy = otherFileSystem.File(kImage);
                                             CopyWithTime(f.At(kSource), copy, ReadFile(f.At(kSource)));
                                             Link(copy, f.At(kImage));
                                         },
                                         {kSource},
                                         kImage,
                                         kOverSource,
                                         {}},
                             // A link the run would follow out of its own view of the files: into another
                             // process's /proc entry (here the test's, whose root leads to the other
                             // folder), or another user's link in a sticky folder all may write to.
                             RefusedCase{"DestinationLinkedIntoAnotherProcess",
                                         [](const Folders& f) {
                                             Link("/proc/" + std::to_string(::getpid()) + "/root" + f.Away(kImage),
                                                  f.At(kImage));
                                         },
                                         {kSource},
                                         kImage,
                                         "Is a link into another process",
                                         {}},
                             RefusedCase{"DestinationAnotherUsersLinkInAStickyFolder",
                                         [](const Folders& f) {
                                             ::chmod(f.work.Path().c_str(), 01777);
                                             Link(f.Away(kImage), f.At(kImage));
                                             ::lchown(f.At(kImage).c_str(), 65534, 65534);
                                         },
                                         {kSource},
                                         kImage,
                                         "Is another user's link in a shared folder",
                                         {},
                                         false,
                                         true},
                             // Links the walk gives up on, as the kernel does: more than 40 in a chain, and
                             // a loop.
                             RefusedCase{"DestinationAChainOf41Links",
                                         [](const Folders& f) { PlantChain(f, 41); },
                                         {kSource},
                                         kImage,
                                         std::strerror(ELOOP),
                                         {}},
                             RefusedCase{"DestinationALoopOfLinks",
                                         [](const Folders& f) {
                                             Link("loop.nrg", f.At(kImage));
                                             Link(kImage, f.At("loop.nrg"));
                                         },
                                         {kSource},
                                         kImage,
                                         std::strerror(ELOOP),
                                         {}},
                             // Refused where the destination is created, with the reason the system gives.
                             RefusedCase{"DestinationIsAFolder",
                                         [](const Folders& f) { std::filesystem::create_directory(f.At(kImage)); },
                                         {kSource},
                                         kImage,
                                         "Is a directory",
                                         {}},
                             RefusedCase{"DestinationNotWritable",
                                         [](const Folders& f) {
                                             WriteFile(f.At(kImage), Bytes(100, 0x11));
                                             ::chmod(f.At(kImage).c_str(), 0444);
                                         },
                                         {kSource},
                                         kImage,
                                         "Permission denied",
                                         {},
                                         true}),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The real thing, where the machine lets a test mount an overlay: the destination in the
// merged view is the source in the lower folder, under other device numbers.
TEST(Hostile, SourceThroughAnOverlayIsNotWrittenOver) {
    const ScratchDir dir;
    for (const char* folder : {"lower", "upper", "work", "merged"}) {
        std::filesystem::create_directory(dir.File(folder));
    }
    const Bytes source = BuildCdi(SampleLayout()).bytes;
    WriteFile(dir.File("lower/disc.nrg"), source);
    const std::string options =
        "lowerdir=" + dir.File("lower") + ",upperdir=" + dir.File("upper") + ",workdir=" + dir.File("work");
    const std::string script = "mount -t overlay overlay -o " + options + " merged 2>/dev/null || exit 99; " +
                               "exec \"$0\" lower/disc.nrg merged/disc.nrg";
    const RunResult run =
        RunProgram("/bin/sh", {"-c", "exec unshare -m /bin/sh -c '" + script + "' \"$0\"", QuillonPath()}, dir.Path());
    // Without mount namespaces or overlays (no privileges, no unshare) there is nothing
    // to try; the program itself never names unshare.
    if (run.status == 99 || run.err.find("unshare") != std::string::npos) {
        GTEST_SKIP() << "no overlay mounts here: " << run.err;
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(EndsWith(run.out, ConsoleLine("merged/disc.nrg", kOverSource))) << run.out;
    EXPECT_EQ(ReadFile(dir.File("lower/disc.nrg")), source);
    // Nothing was copied up into the overlay's own folder: the merged view is untouched.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("upper")));
}

// The source seen through an overlay under a staging file's name, while its real file
// lies in the current folder: other device numbers, the same size and time. It is not
// taken for an earlier staging file, however it begins, and stays the source.
TEST(Hostile, SourceThroughAnOverlayIsNoStagingFile) {
    const ScratchDir dir;
    for (const char* folder : {"lower", "upper", "work", "merged"}) {
        std::filesystem::create_directory(dir.File(folder));
    }
    Bytes source = BuildCdi(SampleLayout()).bytes;
    const Bytes tag = {'C', 'U', 'E', 'S'};
    std::copy(tag.begin(), tag.end(), source.begin());
    WriteFile(dir.File("lower/nerohdr1.tmp"), source);
    const std::string options =
        "lowerdir=" + dir.File("lower") + ",upperdir=" + dir.File("upper") + ",workdir=" + dir.File("work");
    const std::string script = "mount -t overlay overlay -o " + options + " merged 2>/dev/null || exit 99; " +
                               "cd lower && exec \"$0\" ../merged/nerohdr1.tmp out.nrg";
    const RunResult run =
        RunProgram("/bin/sh", {"-c", "exec unshare -m /bin/sh -c '" + script + "' \"$0\"", QuillonPath()}, dir.Path());
    if (run.status == 99 || run.err.find("unshare") != std::string::npos) {
        GTEST_SKIP() << "no overlay mounts here: " << run.err;
    }
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "Warning: staging file not kept: nerohdr1.tmp: Not a staging file of this tool\n");
    EXPECT_TRUE(ReadFile(dir.File("lower/nerohdr1.tmp")) == source);
    EXPECT_TRUE(std::filesystem::exists(dir.File("lower/out.nrg")));
}

// -------------------------------------------------------- set-ups that still convert

// Each converts exactly as a clean run does: the image where the destination leads, the
// staging files as regular files of their own, no unfinished file anywhere, links left
// as they were and the other folder's files as they were.
struct ConvertsCase {
    const char* name;
    Plant plant;
    std::function<void()> adjust;                   // the run's streams
    std::string imageAt;                            // in the work folder; "@/" is the other folder
    std::map<std::string, std::string> linksAfter;  // a link in the work folder, and its text
    bool needsDevFull = false;
    std::vector<std::string> keptElsewhere = {};  // names in the other folder, there or not, left as they were
};

std::string Resolve(const Folders& folders, const std::string& path) {
    return path.rfind("@/", 0) == 0 ? folders.Away(path.substr(2)) : folders.At(path);
}

class StillConverts : public testing::TestWithParam<ConvertsCase> {};

TEST_P(StillConverts, ExactlyAsACleanRun) {
    const ConvertsCase& c = GetParam();
    if (c.needsDevFull && ::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const Folders folders;
    WriteSource(folders, SampleLayout());
    if (c.plant) {
        c.plant(folders);
    }
    const Look elsewhere = LookAt(folders.elsewhere.Path());

    Child child({kSource}, folders.work.Path(), c.adjust);
    const RunResult run = child.Wait();

    ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal;
    EXPECT_EQ(run.status, 0) << run.err;
    const Reference& reference = SampleReference();
    EXPECT_TRUE(ReadFile(Resolve(folders, c.imageAt)) == reference.image);
    for (const char* stage : {kCueStage, kDaoStage}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folders.At(stage)))) << stage;
    }
    EXPECT_EQ(ReadFile(folders.At(kCueStage)), reference.cueStage);
    EXPECT_EQ(ReadFile(folders.At(kDaoStage)), reference.daoStage);
    const Look elsewhereAfter = LookAt(folders.elsewhere.Path());
    for (const std::string& name : c.keptElsewhere) {
        EXPECT_EQ(elsewhereAfter.count(name) != 0 ? elsewhereAfter.at(name) : "nothing",
                  elsewhere.count(name) != 0 ? elsewhere.at(name) : "nothing")
            << name;
    }
    EXPECT_FALSE(HoldsUnfinishedImage(folders.work.Path()));
    EXPECT_FALSE(HoldsUnfinishedImage(folders.elsewhere.Path()));
    for (const auto& [link, target] : c.linksAfter) {
        const std::string text = target.rfind("@/", 0) == 0 ? folders.Away(target.substr(2)) : target;
        EXPECT_EQ(std::filesystem::read_symlink(folders.At(link)).string(), text) << link;
    }
}

void CloseStreams(std::initializer_list<int> descriptors) {
    for (const int fd : descriptors) {
        ::close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, StillConverts,
    testing::Values(
        // Started with standard input and output closed, as some service managers and
        // cron set-ups do: no file of the run may take descriptor 1 and get the
        // transcript written into it.
        ConvertsCase{"InputAndOutputClosed",
                     {},
                     [] {
                         CloseStreams({0, 1});
                     },
                     kImage,
                     {}},
        ConvertsCase{"AllStandardStreamsClosed",
                     {},
                     [] {
                         CloseStreams({0, 1, 2});
                     },
                     kImage,
                     {}},
        // A console that can no longer be written: a pipe whose reader is gone (as with
        // "| head -c 20"), a redirect to a full disk.
        ConvertsCase{"OutputToAPipeWithoutReader",
                     {},
                     [] {
                         int ends[2];
                         if (::pipe(ends) == 0) {
                             ::close(ends[0]);
                             ::dup2(ends[1], 1);
                             ::close(ends[1]);
                         }
                     },
                     kImage,
                     {}},
        ConvertsCase{"OutputToAFullDisk", {}, [] { ::dup2(::open("/dev/full", O_WRONLY), 1); }, kImage, {}, true},
        // Like the source in some ways, but not the source: written over as any image.
        ConvertsCase{"DestinationOfTheSourcesSizeAndTimeOnly",
                     [](const Folders& f) {
                         Bytes bytes = ReadFile(f.At(kSource));
                         bytes.back() ^= 0xFF;
                         CopyWithTime(f.At(kSource), f.At(kImage), bytes);
                     },
                     {},
                     kImage,
                     {}},
        // A copy kept with its times (cp -p, rsync -a, tar) on the source's own file system:
        // all alike but the inode, which no second view of the one file would change there.
        ConvertsCase{"DestinationACopyOfTheSourceKeptWithItsTimes",
                     [](const Folders& f) { CopyWithTime(f.At(kSource), f.At(kImage), ReadFile(f.At(kSource))); },
                     {},
                     kImage,
                     {}},
        ConvertsCase{"DestinationACopyOfTheSourceFromAnotherTime",
                     [](const Folders& f) {
                         WriteFile(f.At(kImage), ReadFile(f.At(kSource)));
                         const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
                         ::utimensat(AT_FDCWD, f.At(kImage).c_str(), times, 0);
                     },
                     {},
                     kImage,
                     {}},
        // A destination that is a link is replaced at the link's target; the link stays.
        ConvertsCase{"DestinationLinkedToAnImageElsewhere",
                     [](const Folders& f) {
                         WriteFile(f.Away("old.nrg"), Bytes(5000, 0x42));
                         Link(f.Away("old.nrg"), f.At(kImage));
                     },
                     {},
                     "@/old.nrg",
                     {{kImage, "@/old.nrg"}}},
        ConvertsCase{"DestinationLinkedToNothingYet",
                     [](const Folders& f) { Link(f.Away("new.nrg"), f.At(kImage)); },
                     {},
                     "@/new.nrg",
                     {{kImage, "@/new.nrg"}}},
        ConvertsCase{"DestinationAChainOfLinks",
                     [](const Folders& f) {
                         Link("hop.nrg", f.At(kImage));
                         Link(f.Away("end.nrg"), f.At("hop.nrg"));
                     },
                     {},
                     "@/end.nrg",
                     {{kImage, "hop.nrg"}, {"hop.nrg", "@/end.nrg"}}},
        // As many links as the kernel follows.
        ConvertsCase{"DestinationAChainOf40Links",
                     [](const Folders& f) { PlantChain(f, 40); },
                     {},
                     "@/end.nrg",
                     ChainOfLinks(40)}),
    [](const testing::TestParamInfo<ConvertsCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- staging files not kept

// A staging file's name that holds what may not go, or that is the destination itself,
// costs the conversion nothing: the run converts as a clean one does, with its
// transcript, and says on standard error which staging file it did not keep and why. A
// name that is not the destination is left exactly as it was (a link stays a link and
// what it leads to is not written; a FIFO is not opened); the other staging file is the
// run's own. A run whose names come from the dialogs shows the line in its last box.
struct NotKeptCase {
    const char* name;
    Plant plant;
    std::vector<std::string> arguments;  // none: the names come from the file dialogs
    std::string imageAt;                 // in the work folder
    std::string stage;                   // the staging file not kept
    std::string reason;
    std::vector<std::string> keptElsewhere = {};
};

class StagingFileNotKept : public testing::TestWithParam<NotKeptCase> {};

// A staging file an earlier run left: its first chunk's tag, then more.
const Bytes kEarlierStage = [] {
    Bytes bytes = {'C', 'U', 'E', 'S'};
    bytes.resize(40, 0xC5);
    return bytes;
}();

// The save dialog answers `destination`; the box at the end is written to "shown" in the
// other folder.
void FakeDialogs(const Folders& folders, const std::string& destination) {
    const std::string zenity = folders.Away("zenity");
    WriteFile(zenity, [&] {
        const std::string script = "#!/bin/sh\ncase \"$*\" in\n  *--save*) echo " + destination +
                                   " ;;\n  *--info*) printf '%s\\n' \"$@\" >" + folders.Away("shown") +
                                   " ;;\n  *--error*) ;;\n  *) echo disc.cdi ;;\nesac\n";
        return Bytes(script.begin(), script.end());
    }());
    ::chmod(zenity.c_str(), 0755);
}

TEST_P(StagingFileNotKept, ConvertsAndSaysSo) {
    const NotKeptCase& c = GetParam();
    const Folders folders;
    WriteSource(folders, SampleLayout());
    c.plant(folders);
    const Look before = LookAt(folders.work.Path());
    const Look elsewhere = LookAt(folders.elsewhere.Path());

    const std::vector<std::string> dialogs = {"DISPLAY=:0", "PATH=" + folders.elsewhere.Path() + ":/usr/bin:/bin"};
    Child child(c.arguments, folders.work.Path(), {}, c.arguments.empty() ? dialogs : std::vector<std::string>{});
    const RunResult run = child.Wait();

    const std::string warning = "Warning: staging file not kept: " + c.stage + ": " + c.reason;
    ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, warning + "\n");
    const Reference& reference = SampleReference();
    EXPECT_EQ(run.out, reference.transcript);
    EXPECT_TRUE(ReadFile(folders.At(c.imageAt)) == reference.image);
    const Look after = LookAt(folders.work.Path());
    if (c.stage != c.imageAt) {
        EXPECT_EQ(after.count(c.stage) != 0 ? after.at(c.stage) : "nothing",
                  before.count(c.stage) != 0 ? before.at(c.stage) : "nothing");
    }
    const std::string other = c.stage == kCueStage ? kDaoStage : kCueStage;
    EXPECT_EQ(ReadFile(folders.At(other)), other == kCueStage ? reference.cueStage : reference.daoStage);
    const Look elsewhereAfter = LookAt(folders.elsewhere.Path());
    for (const std::string& name : c.keptElsewhere) {
        EXPECT_EQ(elsewhereAfter.at(name), elsewhere.at(name)) << name;
    }
    if (c.arguments.empty()) {
        const Bytes shown = ReadFile(folders.Away("shown"));
        EXPECT_NE(std::string(shown.begin(), shown.end()).find("All done!\n\n" + warning + "\n"), std::string::npos)
            << std::string(shown.begin(), shown.end());
    }
    EXPECT_FALSE(HoldsUnfinishedImage(folders.work.Path()));
}

INSTANTIATE_TEST_SUITE_P(Hostile, StagingFileNotKept,
                         testing::Values(
                             // The destination is a staging file's name: by a link, by a second name of the
                             // same file, by a link to a staging file yet to be made, or chosen in the save
                             // dialog. The image goes there, and that staging file is not kept.
                             NotKeptCase{"DestinationLinkedToAStage",
                                         [](const Folders& f) {
                                             WriteFile(f.At(kCueStage), kEarlierStage);
                                             Link(kCueStage, f.At("x.nrg"));
                                         },
                                         {kSource, "x.nrg"},
                                         kCueStage,
                                         kCueStage,
                                         "Is the destination"},
                             NotKeptCase{"DestinationHardLinkedToAStage",
                                         [](const Folders& f) {
                                             WriteFile(f.At(kDaoStage), kEarlierStage);
                                             std::filesystem::create_hard_link(f.At(kDaoStage), f.At("x.nrg"));
                                         },
                                         {kSource, "x.nrg"},
                                         "x.nrg",
                                         kDaoStage,
                                         "Is the destination"},
                             NotKeptCase{"DestinationLinkedToAStageYetToBeMade",
                                         [](const Folders& f) { Link(kDaoStage, f.At("x.nrg")); },
                                         {kSource, "x.nrg"},
                                         kDaoStage,
                                         kDaoStage,
                                         "Is the destination"},
                             NotKeptCase{"DestinationInAFolderLinkedHere",
                                         [](const Folders& f) {
                                             WriteFile(f.At(kCueStage), kEarlierStage);
                                             Link(f.work.Path(), f.Away("here"));
                                             Link(f.Away("here/nerohdr1.tmp"), f.At("x.nrg"));
                                         },
                                         {kSource, "x.nrg"},
                                         kCueStage,
                                         kCueStage,
                                         "Is the destination"},
                             NotKeptCase{"DestinationIsAStageChosenInTheDialog",
                                         [](const Folders& f) {
                                             WriteFile(f.At(kCueStage), kEarlierStage);
                                             FakeDialogs(f, kCueStage);
                                         },
                                         {},
                                         kCueStage,
                                         kCueStage,
                                         "Is the destination"},
                             // What a shared folder such as /tmp may hold under a staging file's name: a
                             // folder, a link to another file or to none, a second name of another file, a
                             // FIFO. None is followed, opened for writing or replaced.
                             NotKeptCase{"StageAFolder",
                                         [](const Folders& f) { std::filesystem::create_directory(f.At(kDaoStage)); },
                                         {kSource},
                                         kImage,
                                         kDaoStage,
                                         "Not a staging file of this tool"},
                             NotKeptCase{"StageLinkedToAnotherFile",
                                         [](const Folders& f) {
                                             WriteFile(f.Away("precious"), kEarlierStage);
                                             Link(f.Away("precious"), f.At(kCueStage));
                                         },
                                         {kSource},
                                         kImage,
                                         kCueStage,
                                         "Not a staging file of this tool",
                                         {"precious"}},
                             NotKeptCase{"StageLinkedNowhere",
                                         [](const Folders& f) { Link(f.Away("made-by-the-link"), f.At(kDaoStage)); },
                                         {kSource},
                                         kImage,
                                         kDaoStage,
                                         "Not a staging file of this tool"},
                             NotKeptCase{"StageHardLinkedToAnotherFile",
                                         [](const Folders& f) {
                                             WriteFile(f.Away("precious"), Bytes(1000, 0x77));
                                             std::filesystem::create_hard_link(f.Away("precious"), f.At(kDaoStage));
                                         },
                                         {kSource},
                                         kImage,
                                         kDaoStage,
                                         "Not a staging file of this tool",
                                         {"precious"}},
                             NotKeptCase{"StageAFifoWithoutReader",
                                         [](const Folders& f) { ::mkfifo(f.At(kCueStage).c_str(), 0600); },
                                         {kSource},
                                         kImage,
                                         kCueStage,
                                         "Not a staging file of this tool"}),
                         [](const testing::TestParamInfo<NotKeptCase>& info) { return std::string(info.param.name); });

// The source under a staging file's name, whose first bytes are those of a staging file:
// it is read, never replaced.
TEST(Hostile, SourceNamedLikeAStageIsConvertedAndKept) {
    const Folders folders;
    Bytes source = BuildCdi(SampleLayout()).bytes;
    std::copy(kEarlierStage.begin(), kEarlierStage.begin() + 4, source.begin());
    WriteFile(folders.At(kCueStage), source);

    const RunResult run = RunQuillon({kCueStage, kImage}, folders.work.Path());

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "Warning: staging file not kept: nerohdr1.tmp: Not a staging file of this tool\n");
    EXPECT_TRUE(ReadFile(folders.At(kCueStage)) == source);
    EXPECT_TRUE(folders.work.Exists(kImage));
}

// ---------------------------------------------- failed re-conversion over an image

// A complete image from an earlier run, then a run that fails on the way: the image
// stays byte for byte, and no file appears that was not there.
struct ReconversionCase {
    const char* name;
    Plant spoil;
    std::function<void()> adjust;
    std::string message;
};

class FailedReconversion : public testing::TestWithParam<ReconversionCase> {};

TEST_P(FailedReconversion, LeavesTheEarlierImage) {
    const ReconversionCase& c = GetParam();
    const Folders folders;
    WriteSource(folders, SampleLayout());
    ASSERT_EQ(RunQuillon({kSource}, folders.work.Path()).status, 0);
    const Bytes earlier = ReadFile(folders.At(kImage));
    if (c.spoil) {
        c.spoil(folders);
    }
    const std::vector<std::string> names = Names(LookAt(folders.work.Path()));

    Child child({kSource}, folders.work.Path(), c.adjust);
    const RunResult run = child.Wait();

    ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_TRUE(ReadFile(folders.At(kImage)) == earlier);
    EXPECT_EQ(Names(LookAt(folders.work.Path())), names);
}

ImageLayout WithBrokenSecondSession() {
    ImageLayout layout = SampleLayout();
    layout.sessions[1].tracks[0].breakSecondMark = true;
    return layout;
}

ImageLayout WithDataCutOff() {
    ImageLayout layout = SampleLayout();
    layout.sessions[0].tracks[1].storedSectors = 10;
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, FailedReconversion,
    testing::Values(ReconversionCase{"SecondSessionBroken",
                                     [](const Folders& f) { WriteSource(f, WithBrokenSecondSession()); },
                                     {},
                                     "Unsupported format: Could not find the track start mark"},
                    ReconversionCase{"TrackDataCutOff",
                                     [](const Folders& f) { WriteSource(f, WithDataCutOff()); },
                                     {},
                                     "Bad format: Track data lies beyond the end of the image"},
                    // The disk fills up halfway through the first track.
                    ReconversionCase{"FileSizeLimit",
                                     {},
                                     [] {
                                         const rlimit limit{1 << 20, 1 << 20};
                                         ::setrlimit(RLIMIT_FSIZE, &limit);
                                     },
                                     "Could not save track"}),
    [](const testing::TestParamInfo<ReconversionCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ signals

// A signal midway leaves no unfinished file, and an image that was there before the run
// as it was; the process ends by the signal, as its parent expects. Where files without
// a name can be made, the new image has none until it is complete, and even SIGKILL
// leaves nothing; where they cannot, the new image is named from the start, and every
// signal that can be caught removes it.
struct SignalCase {
    const char* name;
    int signal;
    bool overEarlierImage;
    bool named;  // no files without a name
};

class Signalled : public testing::TestWithParam<SignalCase> {};

TEST_P(Signalled, MidwayLeavesNoUnfinishedImage) {
    const SignalCase& c = GetParam();
    const Folders folders;
    WriteSource(folders, ChattyLayout());
    Bytes earlier;
    if (c.overEarlierImage) {
        ASSERT_EQ(RunQuillon({kSource}, folders.work.Path()).status, 0);
        earlier = ReadFile(folders.At(kImage));
    }

    HeldRun held({kSource}, folders.work.Path(), c.named ? WithoutUnnamedFiles : std::function<void()>{});
    if (!held.ReadUntil("Saving  Track:  1")) {
        const RunResult run = held.Process().Wait();
        if (run.status == kNoFilter) {
            GTEST_SKIP() << "seccomp filters are not allowed here";
        }
        FAIL() << held.Output() << run.err;
    }
    // Midway: the run is held with its new file begun, named or not.
    if (c.named) {
        ASSERT_TRUE(HoldsUnfinishedImage(folders.work.Path()));
    } else {
        ASSERT_FALSE(HoldsUnfinishedImage(folders.work.Path()));
        ASSERT_TRUE(HoldsUnnamedFileIn(held.Process().Pid(), folders.work.Path()));
    }
    ::kill(held.Process().Pid(), c.signal);
    const RunResult run = held.Process().Wait();

    EXPECT_EQ(run.signal, c.signal);
    EXPECT_FALSE(HoldsUnfinishedImage(folders.work.Path()));
    if (c.overEarlierImage) {
        EXPECT_TRUE(ReadFile(folders.At(kImage)) == earlier);
    } else {
        EXPECT_FALSE(folders.work.Exists(kImage));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, Signalled,
    testing::Values(
        SignalCase{"Sigint", SIGINT, false, false}, SignalCase{"SigkillOverAnImage", SIGKILL, true, false},
        SignalCase{"Sigkill", SIGKILL, false, false}, SignalCase{"SigintNamed", SIGINT, false, true},
        SignalCase{"SigintNamedOverAnImage", SIGINT, true, true}, SignalCase{"SigtermNamed", SIGTERM, false, true},
        SignalCase{"SighupNamedOverAnImage", SIGHUP, true, true}, SignalCase{"SigquitNamed", SIGQUIT, false, true},
        SignalCase{"Sigusr1Named", SIGUSR1, false, true}, SignalCase{"SigalrmNamed", SIGALRM, false, true},
        SignalCase{"SigxcpuNamedOverAnImage", SIGXCPU, true, true}, SignalCase{"SigabrtNamed", SIGABRT, false, true}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ two runs at once

// Two conversions in the same folder, the second started and finished while the first is
// held midway, each give their own correct image. The staging files left are those of
// the run that started last.
TEST(Hostile, TwoConversionsInTheSameFolderEachGiveTheirOwnImage) {
    const Folders folders;
    WriteSource(folders, ChattyLayout());
    WriteFile(folders.At("other.cdi"), BuildCdi(SampleLayout()).bytes);
    WriteFile(folders.At("other.nrg"), Bytes(3000, 0x5A));

    HeldRun first({kSource}, folders.work.Path());
    ASSERT_TRUE(first.ReadUntil("Saving  Track:  1")) << first.Output();

    const RunResult second = RunQuillon({"other.cdi"}, folders.work.Path());

    EXPECT_EQ(second.status, 0) << second.out << second.err;
    const Reference& sample = SampleReference();
    EXPECT_TRUE(ReadFile(folders.At("other.nrg")) == sample.image);
    first.Drain();
    const RunResult run = first.Process().Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFile(folders.At(kImage)) == ConvertCleanly(ChattyLayout()).image);
    EXPECT_EQ(ReadFile(folders.At(kCueStage)), sample.cueStage);
    EXPECT_EQ(ReadFile(folders.At(kDaoStage)), sample.daoStage);
    EXPECT_FALSE(HoldsUnfinishedImage(folders.work.Path()));
}

// ------------------------------------------------ staging files rewritten midway

// Writes over the start of both staging files, reached by their names, again and again
// until it is ended, as another program could while a run goes on; first it makes the
// file its one argument names, to show it has begun.
constexpr const char* kRewriteStages =
    ": >\"$1\" && while :; do for f in nerohdr1.tmp nerohdr2.tmp; do printf 'CUESDAOI rewritten' 1<>$f; done;"
    " done 2>/dev/null";

// The rewrites, run in the work folder by `command` (a program and the arguments before
// the shell's), once they have begun; they end with the object.
std::unique_ptr<ProgramRun> StartRewriting(const Folders& folders, std::vector<std::string> command) {
    const std::string begun = folders.Away("rewriting");
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    for (const std::string& argument :
         {std::string("/bin/sh"), std::string("-c"), std::string(kRewriteStages), std::string("sh"), begun}) {
        arguments.push_back(argument);
    }
    auto rewriter = std::make_unique<ProgramRun>(command.front(), arguments, folders.work.Path());
    for (int wait = 0; wait < 10000 && !std::filesystem::exists(begun); ++wait) {
        ::usleep(1000);
    }
    return rewriter;
}

// Another program that rewrites the staging files by their names from midway through the
// run to its end writes only the staging files: the image holds the run's own header.
TEST(Hostile, StagingFilesRewrittenDuringTheRunDoNotReachTheImage) {
    const Folders folders;
    WriteSource(folders, ChattyLayout());
    const Reference reference = ConvertCleanly(ChattyLayout());

    HeldRun held({kSource}, folders.work.Path());
    ASSERT_TRUE(held.ReadUntil("Saving  Track:  1")) << held.Output();
    const auto rewriter = StartRewriting(folders, {"/usr/bin/env"});
    held.Drain();
    const RunResult run = held.Process().Wait();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFile(folders.At(kImage)) == reference.image);
}

// Other users, as root can be them: one whose processes plant staging files in a folder
// all may write to and rewrite them while the run goes on, and one who runs the
// conversion where root's own would not be held back.
constexpr const char* kPlanter = "65534";  // nobody
constexpr const char* kRunner = "65533";

// Why other users cannot be had here, or nothing when they can.
std::string NoOtherUsers() {
    if (::geteuid() != 0) {
        return "not running as root, who alone can act as other users";
    }
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
        return "no setpriv here (Debian package util-linux)";
    }
    return {};
}

// Runs `program` with `arguments` in `folder` as the user `user`.
RunResult AsUser(const char* user, const std::string& folder, const std::string& program,
                 const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--reuid", user, "--regid", user, "--clear-groups", program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/setpriv", all, folder);
}

RunResult AsPlanter(const std::string& folder, const std::string& script) {
    return AsUser(kPlanter, folder, "/bin/sh", {"-c", script});
}

// The planter's staging files, of their own bytes and readable and writable by all.
constexpr const char* kPlantStages =
    "for f in nerohdr1.tmp nerohdr2.tmp; do printf 'planted by another user' >$f && chmod 666 $f || exit 1; done";
// Empty ones, as a staging file is before its chunks come.
constexpr const char* kPlantEmptyStages =
    "for f in nerohdr1.tmp nerohdr2.tmp; do : >$f && chmod 666 $f || exit 1; done";

// In a folder that all may write to, without the sticky bit (0777), the run puts its own
// staging files in the place of another user's empty ones, writable by all. That user's
// rewrites of them by name from midway through the run to its end, which reach their own
// files no more, never reach the image.
TEST(Hostile, AnotherUsersStagingFilesInASharedFolderDoNotReachTheImage) {
    if (const std::string reason = NoOtherUsers(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const Folders folders;
    WriteSource(folders, ChattyLayout());
    const Reference reference = ConvertCleanly(ChattyLayout());
    ::chmod(folders.work.Path().c_str(), 0777);
    ::chmod(folders.elsewhere.Path().c_str(), 0777);
    ASSERT_EQ(AsPlanter(folders.work.Path(), kPlantEmptyStages).status, 0);

    HeldRun held({kSource}, folders.work.Path());
    ASSERT_TRUE(held.ReadUntil("Saving  Track:  1")) << held.Output();
    const auto rewriter =
        StartRewriting(folders, {"/usr/bin/setpriv", "--reuid", kPlanter, "--regid", kPlanter, "--clear-groups"});
    held.Drain();
    const RunResult run = held.Process().Wait();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadFile(folders.At(kImage)) == reference.image);
}

// In a folder with the sticky bit (1777, as /tmp), a user may not replace another user's
// file. Another user's staging files there with bytes of their own are not the run's to
// replace; empty ones would be, but the folder does not let the run put its own in their
// place. Either way a conversion run there by a user other than root converts, says so,
// and leaves the planted files as they were.
struct StickyCase {
    const char* name;
    const char* plant;
    std::string reason;
};

class StickyFolder : public testing::TestWithParam<StickyCase> {};

TEST_P(StickyFolder, AnotherUsersStagingFilesStayAsTheyWere) {
    if (const std::string reason = NoOtherUsers(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const StickyCase& c = GetParam();
    const Folders folders;
    WriteSource(folders, SampleLayout());
    ::chmod(folders.work.Path().c_str(), 01777);
    ASSERT_EQ(AsPlanter(folders.work.Path(), c.plant).status, 0);
    const Look before = LookAt(folders.work.Path());

    const RunResult run = AsUser(kRunner, folders.work.Path(), QuillonPath(), {kSource});

    ASSERT_NE(run.status, 126) << "the program cannot be run as user " << kRunner << ": " << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, SampleReference().transcript);
    EXPECT_EQ(run.err, "Warning: staging file not kept: nerohdr1.tmp: " + c.reason +
                           "\nWarning: staging file not kept: nerohdr2.tmp: " + c.reason + "\n");
    EXPECT_TRUE(ReadFile(folders.At(kImage)) == SampleReference().image);
    Look after = LookAt(folders.work.Path());
    after.erase(kImage);
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Hostile, StickyFolder,
                         testing::Values(StickyCase{"FilesOfTheirOwnBytes", kPlantStages,
                                                    "Not a staging file of this tool"},
                                         StickyCase{"EmptyFiles", kPlantEmptyStages, std::strerror(EPERM)}),
                         [](const testing::TestParamInfo<StickyCase>& info) { return std::string(info.param.name); });

// A current directory the user may not write to (as on a read-only disc, the source's
// folder the dialogs make current): the conversion goes on without its staging files.
TEST(Hostile, ACurrentFolderThatCannotBeWrittenConvertsWithoutStagingFiles) {
    if (const std::string reason = NoOtherUsers(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const Folders folders;
    WriteSource(folders, SampleLayout());
    ::chmod(folders.work.Path().c_str(), 0755);
    ::chmod(folders.elsewhere.Path().c_str(), 0777);
    const Look before = LookAt(folders.work.Path());

    const RunResult run = AsUser(kRunner, folders.work.Path(), QuillonPath(), {kSource, folders.Away(kImage)});

    ASSERT_NE(run.status, 126) << "the program cannot be run as user " << kRunner << ": " << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err,
              "Warning: staging file not kept: nerohdr1.tmp: Permission denied\n"
              "Warning: staging file not kept: nerohdr2.tmp: Permission denied\n");
    EXPECT_TRUE(ReadFile(folders.Away(kImage)) == SampleReference().image);
    EXPECT_EQ(LookAt(folders.work.Path()), before);
}

// ------------------------------------------------ names another user controls

// A file of root's elsewhere that no other user may read or write: what another user
// would have the run give them.
constexpr const char* kVictim = "victim";
const Bytes kVictimBytes = {'s', 'e', 'c', 'r', 'e', 't'};

struct Owner {
    uid_t user = 0;
    mode_t mode = 0;
};

Owner OwnerOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return {info.st_uid, info.st_mode & 07777};
}

// Plants `victim` in the other folder, root's own and 0600, and returns its path; the
// other folder is opened to all for searching, so that another user can name it.
std::string PlantVictim(const Folders& folders) {
    const std::string victim = folders.Away(kVictim);
    WriteFile(victim, kVictimBytes);
    ::chmod(victim.c_str(), 0600);
    ::chmod(folders.elsewhere.Path().c_str(), 0755);
    return victim;
}

// The planter's link `name` in the work folder to `target`, theirs as a link they made.
void PlantLink(const Folders& folders, const std::string& target, const std::string& name) {
    Link(target, folders.At(name));
    ::lchown(folders.At(name).c_str(), 65534, 65534);
}

// As the planter, without end: the name `first` and the name `second` of `folder` swap
// what they are, in one step each time.
pid_t StartSwapping(const std::string& folder, const char* first, const char* second) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // What setpriv --reuid --regid --clear-groups does.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(1);
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        for (;;) {
            ::renameat2(fd, first, fd, second, RENAME_EXCHANGE);
        }
    }
    return pid;
}

void StopSwapping(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Another user's file of the name, which all may write.
void PlantTheirImage(const Folders& folders) {
    WriteFile(folders.At(kImage), Bytes(100, 0x11));
    ::chown(folders.At(kImage).c_str(), 65534, 65534);
    ::chmod(folders.At(kImage).c_str(), 0666);
}

struct RaceCase {
    const char* name;
    mode_t folderMode;
    bool planterOwnsFolder;
};

class OwnerRace : public testing::TestWithParam<RaceCase> {};

// Root converts onto a name that another user controls, who swaps their own 0666 file
// of that name with a link to root's private file while the runs go on. Whichever the
// run sees, the private file stays root's and 0600: replaced at most, as a link's target
// is, never given to the other user.
TEST_P(OwnerRace, NeverGivesAnotherUserAFile) {
    const RaceCase& c = GetParam();
    if (const std::string reason = NoOtherUsers(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const Folders folders;
    WriteSource(folders, SampleLayout());
    ::chmod(folders.At(kSource).c_str(), 0644);
    const std::string victim = PlantVictim(folders);
    ::chmod(folders.work.Path().c_str(), c.folderMode);
    if (c.planterOwnsFolder) {
        ::chown(folders.work.Path().c_str(), 65534, 65534);
    }

    bool held = true;
    for (int run = 0; run < 30 && held; ++run) {
        // Planted anew each time: a run that replaces the link ends the other user's game.
        std::filesystem::remove(folders.At(kImage));
        std::filesystem::remove(folders.At("decoy"));
        PlantTheirImage(folders);
        PlantLink(folders, victim, "decoy");
        const pid_t swapper = StartSwapping(folders.work.Path(), kImage, "decoy");
        RunQuillon({kSource}, folders.work.Path());
        StopSwapping(swapper);
        const Owner owner = OwnerOf(victim);
        held = owner.user == 0 && owner.mode == 0600;
        EXPECT_TRUE(held) << "after run " << run << " the private file is user " << owner.user << "'s, mode "
                          << std::oct << owner.mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, OwnerRace,
                         testing::Values(RaceCase{"InTheirOwnFolder", 0755, true},
                                         RaceCase{"InAStickyFolder", 01777, false}),
                         [](const testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

// The other user's process holds, in a mount namespace of its own, their own file
// mounted over the path of root's private file, open as its descriptor 3; the name
// root converts onto is a link to that descriptor's entry in /proc. Followed, it would
// lead to the other user's file while its text names root's: refused before anything
// is written, and root's file stays as it was.
TEST(Hostile, ALinkIntoAnotherProcessIsRefused) {
    if (const std::string reason = NoOtherUsers(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const Folders folders;
    WriteSource(folders, SampleLayout());
    const std::string victim = PlantVictim(folders);
    ::chown(folders.work.Path().c_str(), 65534, 65534);
    const std::string theirs = folders.At("theirs");
    WriteFile(theirs, Bytes(100, 0x22));
    ::chown(theirs.c_str(), 65534, 65534);
    ::chmod(theirs.c_str(), 0666);
    const std::string script =
        "mount --bind " + theirs + " " + victim + " 2>/dev/null || exit 99; exec 3<" + victim + "; exec sleep 60";
    ProgramRun holder("/usr/bin/setpriv",
                      {"--reuid", kPlanter, "--regid", kPlanter, "--clear-groups", "/usr/bin/unshare", "-Urm",
                       "/bin/sh", "-c", script},
                      folders.work.Path());
    const std::string held = "/proc/" + std::to_string(holder.Pid()) + "/fd/3";
    std::error_code error;
    for (int wait = 0; wait < 100 && std::filesystem::read_symlink(held, error).string() != victim; ++wait) {
        ::usleep(50000);
    }
    if (std::filesystem::read_symlink(held, error).string() != victim) {
        GTEST_SKIP() << "no user namespaces for other users here";
    }
    PlantLink(folders, held, kImage);

    const RunResult run = RunQuillon({kSource}, folders.work.Path());

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(EndsWith(run.out, kCreating + ConsoleLine(kImage, "Is a link into another process"))) << run.out;
    EXPECT_EQ(ReadFile(victim), kVictimBytes);
    EXPECT_EQ(OwnerOf(victim).user, 0u);
    EXPECT_EQ(OwnerOf(victim).mode, 0600u);
    EXPECT_EQ(ReadFile(theirs), Bytes(100, 0x22));
}

// What can be known before the copy is refused before it, where the rename at the end
// would refuse it after the whole copy: the transcript ends right after the creation
// line, with no track copied.
struct EarlyCase {
    const char* name;
    std::function<RunResult(const Folders&)> run;
    int error;
};

class EarlyRefusal : public testing::TestWithParam<EarlyCase> {};

TEST_P(EarlyRefusal, ComesBeforeTheCopy) {
    const EarlyCase& c = GetParam();
    if (const std::string reason = NoOtherUsers(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const Folders folders;
    WriteSource(folders, SampleLayout());
    ::chmod(folders.At(kSource).c_str(), 0644);

    const RunResult run = c.run(folders);
    if (run.status == 99) {
        GTEST_SKIP() << "this set-up cannot be made here: " << run.err;
    }

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(EndsWith(run.out, SessionsFound(2) + kCreating + ConsoleLine(kImage, std::strerror(c.error))))
        << run.out;
    EXPECT_EQ(ReadFile(folders.At(kImage)), Bytes(100, 0x11));
}

INSTANTIATE_TEST_SUITE_P(Hostile, EarlyRefusal,
                         testing::Values(
                             // A file mounted over the name, as a container has its bind-mounted files.
                             EarlyCase{"DestinationAMountPoint",
                                       [](const Folders& f) {
                                           WriteFile(f.At(kImage), Bytes(100, 0x11));
                                           WriteFile(f.At("other"), Bytes(100, 0x11));
                                           return RunProgram(
                                               "/usr/bin/unshare",
                                               {"-m", "/bin/sh", "-c",
                                                "mount --bind other " + std::string(kImage) +
                                                    " 2>&1 || exit 99; exec " + QuillonPath() + " " + kSource},
                                               f.work.Path());
                                       },
                                       EBUSY},
                             // In a sticky folder, a file of one user that a second may write but not replace.
                             EarlyCase{"AnotherUsersFileInAStickyFolder",
                                       [](const Folders& f) {
                                           ::chmod(f.work.Path().c_str(), 01777);
                                           PlantTheirImage(f);
                                           return AsUser(kRunner, f.work.Path(), QuillonPath(), {kSource});
                                       },
                                       EPERM}),
                         [](const testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------ this process's own open files

// "/dev/stdout" names the run's own standard output: the image goes there as a stream,
// as it is, whether that is a pipe or a file, with nothing appended to the name, and the
// transcript goes to standard error. Another of its open files takes the image the same
// way, and the transcript stays on standard output.
TEST(Hostile, AnOpenFileOfTheRunAsTheDestinationGetsTheImageAlone) {
    const Folders folders;
    WriteSource(folders, SampleLayout());
    const bool besideBefore = std::filesystem::exists("/dev/stdout.nrg");
    struct Way {
        const char* name;
        std::function<RunResult()> run;
        bool transcriptOnError;
    };
    const std::string quillon = QuillonPath();
    const auto shell = [&](const std::string& command) {
        return RunProgram("/bin/sh", {"-c", quillon + " " + kSource + " " + command}, folders.work.Path());
    };
    const Way ways[] = {
        {"standard output, a pipe", [&] { return shell("/dev/stdout | cat > streamed.nrg"); }, true},
        // Words after the destination are passed over, and change nothing of this.
        {"standard output, a pipe, a word after it", [&] { return shell("/dev/stdout more | cat > streamed.nrg"); },
         true},
        {"standard output, a file",
         [&] {
             const std::string file = folders.At("streamed.nrg");
             Child child({kSource, "/dev/stdout"}, folders.work.Path(),
                         [file] { ::dup2(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1); });
             return child.Wait();
         },
         true},
        {"another descriptor", [&] { return shell("/dev/fd/5 5> streamed.nrg"); }, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        std::filesystem::remove(folders.At("streamed.nrg"));

        const RunResult run = way.run();

        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadFile(folders.At("streamed.nrg")) == SampleReference().image);
        const std::string& transcript = way.transcriptOnError ? run.err : run.out;
        EXPECT_EQ(transcript.rfind(kBanner, 0), 0u) << transcript;
        EXPECT_NE(transcript.find("All done!"), std::string::npos) << transcript;
        if (!way.transcriptOnError) {
            EXPECT_EQ(run.err, "");
        }
        if (!besideBefore && std::filesystem::exists("/dev/stdout.nrg")) {
            std::filesystem::remove("/dev/stdout.nrg");
            ADD_FAILURE() << "wrote /dev/stdout.nrg";
        }
        EXPECT_EQ(Names(LookAt(folders.work.Path())),
                  (std::vector<std::string>{kSource, kCueStage, kDaoStage, "streamed.nrg"}));
    }
}

// An open file of the run that is a staging file's name (standard output sent to it, or
// another descriptor) is the destination as much as a name that leads there: it gets the
// image, and that staging file is not kept, rather than put in its place with the image
// going to a file that no name leads to any more.
TEST(Hostile, AnOpenFileOfTheRunThatIsAStageGetsTheImage) {
    const Folders folders;
    WriteSource(folders, SampleLayout());
    struct Way {
        const char* command;
        const char* stage;
    };
    const Way ways[] = {{"/dev/stdout > nerohdr1.tmp", kCueStage}, {"/dev/fd/5 5> nerohdr2.tmp", kDaoStage}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.command);
        std::filesystem::remove(folders.At(kCueStage));
        std::filesystem::remove(folders.At(kDaoStage));

        const RunResult run =
            RunProgram("/bin/sh", {"-c", QuillonPath() + " " + kSource + " " + way.command}, folders.work.Path());

        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadFile(folders.At(way.stage)) == SampleReference().image);
        EXPECT_NE(run.err.find("Warning: staging file not kept: " + std::string(way.stage) + ": Is the destination\n"),
                  std::string::npos)
            << run.err;
    }
}

// ------------------------------------------------------------------ memory

#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_SANITIZED 1
#endif
#endif

// A run of the program under a limit on its address space (ulimit -v) of `limit` bytes,
// with no image from an earlier run; `named`, where no file without a name can be made.
RunResult UnderLimit(const Folders& folders, rlim_t limit, bool named) {
    std::filesystem::remove(folders.At(kImage));
    Child child({kSource}, folders.work.Path(), [limit, named] {
        if (named) {
            WithoutUnnamedFiles();
        }
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
    });
    return child.Wait();
}

// The dynamic loader's status for a program it could not load.
constexpr int kNotLoaded = 127;

// Under a limit on the address space too tight for the conversion, the run ends as a
// failure: "Out of memory", exit status 1, no destination left, never an abort. Just
// above what loading takes, the runtime cannot set aside its reserve for exceptions, and
// an allocation that fails there can no longer be thrown; how wide that band is and
// where it lies depends on the machine, so every limit the kernel tells apart (one per
// page) is tried, from the lowest at which the program loads to the lowest at which the
// conversion completes, both found by halving. Where the new files are named from the
// start, running out of memory removes them as a signal would: the run cannot unwind.
class TightMemoryLimit : public testing::TestWithParam<bool> {};

TEST_P(TightMemoryLimit, IsAFailureNotAnAbort) {
#if defined(QUILLON_SANITIZED)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than any such limit";
#endif
    const bool named = GetParam();
    const Folders folders;
    WriteSource(folders, SampleLayout());
    const rlim_t page = static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    // The lowest limit, in pages, at which `holds` holds, by halving between `low`
    // (where it does not) and `high` (where it does).
    const auto lowest = [&](rlim_t low, rlim_t high, const std::function<bool(const RunResult&)>& holds) {
        while (high - low > 1) {
            const rlim_t middle = low + (high - low) / 2;
            (holds(UnderLimit(folders, middle * page, named)) ? high : low) = middle;
        }
        return high;
    };
    const rlim_t most = (rlim_t{1} << 30) / page;
    const RunResult ample = UnderLimit(folders, most * page, named);
    if (ample.status == kNoFilter) {
        GTEST_SKIP() << "seccomp filters are not allowed here";
    }
    ASSERT_EQ(ample.status, 0) << ample.err;
    const rlim_t loads = lowest(0, most, [](const RunResult& run) { return run.status != kNotLoaded; });
    const rlim_t completes = lowest(loads - 1, most, [](const RunResult& run) { return run.status == 0; });

    int outOfMemory = 0;
    for (rlim_t pages = loads; pages <= completes; ++pages) {
        const RunResult run = UnderLimit(folders, pages * page, named);
        const std::string where = "under a limit of " + std::to_string(pages * page / 1024) + " KiB";
        ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal << " " << where << ": " << run.err;
        ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == kNotLoaded)
            << run.status << " " << where << ": " << run.err;
        if (run.status == 1) {
            EXPECT_EQ(run.err, "Out of memory\n") << where;
            outOfMemory += 1;
            EXPECT_FALSE(folders.work.Exists(kImage)) << where;
            EXPECT_FALSE(HoldsUnfinishedImage(folders.work.Path())) << where;
        }
    }
    EXPECT_GT(outOfMemory, 0) << "no limit between loading and completing ran out of memory";
}

INSTANTIATE_TEST_SUITE_P(Hostile, TightMemoryLimit, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Named" : "Unnamed"; });

}  // namespace
