// The destination's replacement: an existing image is let go only once the new one is on
// the disk, so that a crash right after the run leaves the one or the other, never
// neither; the new image keeps what the old one carried besides its bytes (owner,
// permissions, extended attributes and access control list); and the new file made
// beside the destination never makes a path too long that fits as it is.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/primitives.h"
#include "support/bytes.h"
#include "support/case_names.h"
#include "support/cdi_builder.h"
#include "support/file_faults.h"
#include "support/in_process.h"
#include "support/loop_xfs.h"
#include "support/scratch.h"
#include "support/seccomp.h"
#include "support/transcript.h"
#include "support/unnamed_files.h"

namespace {

QUILLON_PRINT_CASES_BY(name)

using namespace fixture;

constexpr const char* kSource = "disc.cdi";
constexpr const char* kImage = "disc.nrg";

ImageLayout SampleLayout() {
    return Image(kVersion3, {{{Track(0, 2, 150, 3000), Track(1, 0, 0, 40)}}, {{Track(2, 1, 150, 100)}}});
}

// The image a clean run makes of the sample.
const Bytes& SampleImage() {
    static const Bytes image = [] {
        const ScratchDir dir;
        WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
        const RunResult run = RunQuillon({kSource}, dir.Path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return ReadFile(dir.File(kImage));
    }();
    return image;
}

// An earlier image, of other bytes than the sample's.
const Bytes kEarlierImage = Bytes(3000000, 0x42);

// The new files a run makes beside its destination, by the names it gives them.
bool HoldsUnfinishedImage(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".quillon-", 0) == 0) {
            return true;
        }
    }
    return false;
}

// The status of a child that could not be kept from making files without a name.
constexpr int kNoFilter = 98;

// ------------------------------------------------------------------- a crash

// The machine crashes right after a run that replaced an image on XFS, which, unlike
// ext4, does not force a file renamed over another to the disk by itself: the new image
// must be there, whole, once the file system is mounted again. Both ways of making the
// new file are tried: without a name, and named where no file without one can be made.
struct CrashCase {
    const char* name;
    bool named;
};

class Replacement : public testing::TestWithParam<CrashCase> {};

TEST_P(Replacement, ACrashRightAfterTheRunKeepsTheNewImage) {
    const CrashCase& c = GetParam();
    LoopXfs xfs;
    QUILLON_NEED_XFS(xfs);
    const std::string folder = xfs.Path();
    WriteFile(folder + "/" + kSource, BuildCdi(SampleLayout()).bytes);
    WriteFile(folder + "/" + kImage, kEarlierImage);
    // The earlier image and the source are on the disk before the run.
    ::sync();

    ProgramRun run(QuillonPath(), {kSource, kImage}, folder, {}, [&c] {
        if (c.named && !RefuseUnnamedFiles()) {
            ::_exit(kNoFilter);
        }
    });
    const RunResult result = run.Wait();
    if (result.status == kNoFilter) {
        GTEST_SKIP() << "seccomp filters are not allowed here";
    }
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_TRUE(xfs.CrashAndRemount()) << xfs.Reason();

    const Bytes after = ReadFile(folder + "/" + kImage);
    EXPECT_EQ(after.size(), SampleImage().size());
    EXPECT_TRUE(after == SampleImage()) << "the destination after the crash is neither image";
    EXPECT_FALSE(HoldsUnfinishedImage(folder));
}

INSTANTIATE_TEST_SUITE_P(OnXfs, Replacement, testing::Values(CrashCase{"Unnamed", false}, CrashCase{"Named", true}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------- the order of the last steps

// What the last steps of a run did to the files, in their order, through a table of
// primitives that records them: the new image forced to the disk, given its name, put
// in place of the destination, and its folder forced.
std::vector<std::string> steps;
const platform::os::Primitives* recorded = nullptr;
bool refuseUnnamed = false;

int CreateUnnamed(int folder, std::uint32_t mode, int& handle) {
    return refuseUnnamed ? EOPNOTSUPP : recorded->createUnnamed(folder, mode, handle);
}

int SyncData(int handle) {
    steps.push_back("force the data");
    return recorded->syncData(handle);
}

int NameUnnamed(int handle, int folder, std::string& created) {
    steps.push_back("give a name");
    return recorded->nameUnnamed(handle, folder, created);
}

int PutInPlace(int folder, const std::string& from, const std::string& to) {
    steps.push_back("put in the place of " + to);
    return recorded->putInPlace(folder, from, to);
}

// A staging file takes the place only of what its name held when it was looked at.
int PutInPlaceOf(int folder, const std::string& from, const std::string& to, const platform::os::FileFacts& there) {
    steps.push_back("put in the place of " + to);
    return recorded->putInPlaceOf(folder, from, to, there);
}

int SyncFolder(int folder) {
    steps.push_back("force the folder");
    return recorded->syncFolder(folder);
}

struct OrderCase {
    const char* name;
    bool existing;  // the destination was there before the run
    bool named;     // no file without a name can be made
    std::vector<std::string> lastSteps;
};

class ReplacementOrder : public testing::TestWithParam<OrderCase> {};

// An image that replaces another is forced to the disk before it takes the old one's
// place, and the folder after; a new destination, whose crash loses nothing that was
// there before, is forced neither way, as cp does not force its copy.
TEST_P(ReplacementOrder, ForcesAnImageToTheDiskBeforeItReplacesAnother) {
    const OrderCase& c = GetParam();
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    if (c.existing) {
        WriteFile(dir.File(kImage), kEarlierImage);
    }
    const ScopedWorkingDir cwd(dir.Path());
    platform::os::Primitives table = platform::os::Current();
    recorded = &platform::os::Current();
    refuseUnnamed = c.named;
    steps.clear();
    table.createUnnamed = CreateUnnamed;
    table.syncData = SyncData;
    table.nameUnnamed = NameUnnamed;
    table.putInPlace = PutInPlace;
    table.putInPlaceOf = PutInPlaceOf;
    table.syncFolder = SyncFolder;
    std::optional<platform::os::ScopedPrimitives> swap(table);

    const RunResult run = RunInProcess({kSource});
    swap.reset();

    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The staging files are put in place first, each a new file given a name.
    const std::vector<std::string> stages =
        c.named ? std::vector<std::string>{"put in the place of nerohdr1.tmp", "put in the place of nerohdr2.tmp"}
                : std::vector<std::string>{"give a name", "put in the place of nerohdr1.tmp", "give a name",
                                           "put in the place of nerohdr2.tmp"};
    std::vector<std::string> expected = stages;
    expected.insert(expected.end(), c.lastSteps.begin(), c.lastSteps.end());
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(ReadFile(dir.File(kImage)) == SampleImage());
    EXPECT_FALSE(HoldsUnfinishedImage(dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Replacement, ReplacementOrder,
    testing::Values(OrderCase{"OverAnImage",
                              true,
                              false,
                              {"force the data", "give a name", "put in the place of disc.nrg", "force the folder"}},
                    OrderCase{"OverAnImageNamed",
                              true,
                              true,
                              {"force the data", "put in the place of disc.nrg", "force the folder"}},
                    OrderCase{"NewImage", false, false, {"give a name", "put in the place of disc.nrg"}},
                    OrderCase{"NewImageNamed", false, true, {"put in the place of disc.nrg"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The disk fails to take the new image's data when it is forced there: the run fails
// naming the destination, which stays the earlier image, and nothing else is left.
TEST(Replacement, ADiskThatFailsTheForcingKeepsTheEarlierImage) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    WriteFile(dir.File(kImage), kEarlierImage);
    const ScopedWorkingDir cwd(dir.Path());
    const FaultyFiles files(CopyWay::Kernel, FileFault{FileOperation::Sync, kImage, 0, EIO});

    const RunResult run = RunInProcess({kSource});

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(EndsWith(run.out, ConsoleLine(kImage, std::strerror(EIO)))) << run.out;
    EXPECT_EQ(run.err, kCouldNotSaveImage);
    EXPECT_TRUE(ReadFile(dir.File(kImage)) == kEarlierImage);
    EXPECT_FALSE(HoldsUnfinishedImage(dir.Path()));
}

// The folder cannot be forced to the disk once the new image is in its place: the run did
// its work and says so, with exit status 0 and a warning that a crash now could undo it.
TEST(Replacement, AFolderThatCannotBeForcedIsAWarningAfterTheImageIsInPlace) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    WriteFile(dir.File(kImage), kEarlierImage);
    const ScopedWorkingDir cwd(dir.Path());
    const FaultyFiles files(CopyWay::Kernel, FileFault{FileOperation::SyncFolder, kImage, 0, EIO});

    const RunResult run = RunInProcess({kSource});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(EndsWith(run.out, "All done!\nGood burnin'...\n")) << run.out;
    EXPECT_EQ(run.err, std::string("Warning: . could not be forced to disk: ") + std::strerror(EIO) +
                           "; a crash now could bring back the old image\n");
    EXPECT_TRUE(ReadFile(dir.File(kImage)) == SampleImage());
    EXPECT_FALSE(HoldsUnfinishedImage(dir.Path()));
}

// ------------------------------------------- the new image while it is written

// The new files' modes, as "made for NAME 600" and "put in place as NAME 664".
std::vector<std::string> modes;

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
    return text;
}

int CreateBesideRecorded(int folder, const std::string& name, std::uint32_t mode, std::string& created, int& handle) {
    const int error = recorded->createBeside(folder, name, mode, created, handle);
    struct stat info {};
    if (error == 0 && ::fstat(handle, &info) == 0) {
        modes.push_back("made for " + name + " " + Octal(info.st_mode));
    }
    return error;
}

int PutInPlaceRecorded(int folder, const std::string& from, const std::string& to) {
    struct stat info {};
    if (::fstatat(folder, from.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        modes.push_back("put in place as " + to + " " + Octal(info.st_mode));
    }
    return recorded->putInPlace(folder, from, to);
}

// Where the new image has a name from the start (no O_TMPFILE: FUSE, NFS, FAT), anyone
// who may open files of its mode could open it while it is written: it is the user's
// alone until it is complete, and takes the old image's mode just before it takes the
// old image's place.
TEST(Replacement, ANamedNewImageIsPrivateUntilItTakesTheOldOnesPlace) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    WriteFile(dir.File(kImage), kEarlierImage);
    ::chmod(dir.File(kImage).c_str(), 0664);
    const ScopedWorkingDir cwd(dir.Path());
    platform::os::Primitives table = platform::os::Current();
    recorded = &platform::os::Current();
    refuseUnnamed = true;
    modes.clear();
    table.createUnnamed = CreateUnnamed;
    table.createBeside = CreateBesideRecorded;
    table.putInPlace = PutInPlaceRecorded;
    std::optional<platform::os::ScopedPrimitives> swap(table);

    const RunResult run = RunInProcess({kSource});
    swap.reset();

    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto has = [](const std::string& step) { return std::find(modes.begin(), modes.end(), step) != modes.end(); };
    EXPECT_TRUE(has("made for disc.nrg 600")) << testing::PrintToString(modes);
    EXPECT_TRUE(has("put in place as disc.nrg 664")) << testing::PrintToString(modes);
    struct stat after {};
    ASSERT_EQ(::stat(dir.File(kImage).c_str(), &after), 0);
    EXPECT_EQ(Octal(after.st_mode), "664");
}

// ------------------------------------------------ what the replacement keeps

// An access control list in the form the kernel stores it: the owner's, one more user's,
// the group's, the mask and the others' entries.
Bytes AccessList(std::uint32_t otherUser) {
    const auto entry = [](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        return Bytes{static_cast<std::uint8_t>(tag),         static_cast<std::uint8_t>(tag >> 8),
                     static_cast<std::uint8_t>(permissions), static_cast<std::uint8_t>(permissions >> 8),
                     static_cast<std::uint8_t>(id),          static_cast<std::uint8_t>(id >> 8),
                     static_cast<std::uint8_t>(id >> 16),    static_cast<std::uint8_t>(id >> 24)};
    };
    constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
    return Concat({{2, 0, 0, 0},  // version 2
                   entry(0x01, 6, kUndefined),
                   entry(0x02, 6, otherUser),
                   entry(0x04, 4, kUndefined),
                   entry(0x10, 6, kUndefined),
                   entry(0x20, 0, kUndefined)});
}

// The value of the extended attribute `name` of `path`, or nothing.
std::optional<Bytes> Attribute(const std::string& path, const char* name) {
    const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) {
        return std::nullopt;
    }
    Bytes value(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (got < 0) {
        return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(got));
    return value;
}

constexpr const char* kComment = "user.comment";
constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kDefaultList = "system.posix_acl_default";

// The new image takes the earlier one's permissions, its extended attributes and its
// access control list, which gives one more user the right to write it.
TEST(Replacement, KeepsTheEarlierImagesAttributesAndAccessList) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    const std::string image = dir.File(kImage);
    WriteFile(image, kEarlierImage);
    const Bytes comment = {'b', 'u', 'r', 'n', ' ', 'm', 'e'};
    const Bytes list = AccessList(12345);
    if (::setxattr(image.c_str(), kComment, comment.data(), comment.size(), 0) != 0 ||
        ::setxattr(image.c_str(), kAccessList, list.data(), list.size(), 0) != 0) {
        GTEST_SKIP() << "the file system of " << dir.Path()
                     << " keeps no extended attributes or access lists: " << std::strerror(errno);
    }
    struct stat before {};
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    const std::optional<Bytes> listBefore = Attribute(image, kAccessList);

    const RunResult run = RunQuillon({kSource}, dir.Path());

    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(ReadFile(image) == SampleImage());
    struct stat after {};
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the image was written in place, not replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Attribute(image, kComment), comment);
    EXPECT_EQ(Attribute(image, kAccessList), listBefore);
}

// A folder whose default access control list lets one more user read every new file in
// it, and an earlier image with no list of its own: the new image has none either, so
// that the other user may not read it, as they could not read the earlier one.
TEST(Replacement, TakesNoListFromTheFoldersDefaultWhereTheEarlierImageHadNone) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    const std::string image = dir.File(kImage);
    WriteFile(image, kEarlierImage);
    ::chmod(image.c_str(), 0600);
    const Bytes list = AccessList(12345);
    if (::setxattr(dir.Path().c_str(), kDefaultList, list.data(), list.size(), 0) != 0) {
        GTEST_SKIP() << "the file system of " << dir.Path() << " keeps no access lists: " << std::strerror(errno);
    }
    ASSERT_FALSE(Attribute(image, kAccessList));

    const RunResult run = RunQuillon({kSource}, dir.Path());

    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(ReadFile(image) == SampleImage());
    EXPECT_FALSE(Attribute(image, kAccessList)) << "the new image took the folder's default list";
    struct stat after {};
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

// In a child: every read of an extended attribute's value fails, as on a disk that
// cannot read the block that holds it.
bool FailAttributeReads() {
    if (kAuditArch == 0) {
        return false;
    }
    std::vector<sock_filter> program = FilterStart();
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fgetxattr, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return InstallFilter(program);
}

// An earlier image's access control list that cannot be read cannot be given to the new
// image either: the run fails before the rename, as where the list cannot be set.
TEST(Replacement, AListThatCannotBeReadKeepsTheEarlierImage) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    const std::string image = dir.File(kImage);
    WriteFile(image, kEarlierImage);
    const Bytes list = AccessList(12345);
    if (::setxattr(image.c_str(), kAccessList, list.data(), list.size(), 0) != 0) {
        GTEST_SKIP() << "the file system of " << dir.Path() << " keeps no access lists: " << std::strerror(errno);
    }

    ProgramRun run(QuillonPath(), {kSource}, dir.Path(), {}, [] {
        if (!FailAttributeReads()) {
            ::_exit(kNoFilter);
        }
    });
    const RunResult result = run.Wait();
    if (result.status == kNoFilter) {
        GTEST_SKIP() << "seccomp filters are not allowed here";
    }

    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_TRUE(EndsWith(result.out, ConsoleLine(kImage, std::strerror(EIO)))) << result.out;
    EXPECT_TRUE(ReadFile(image) == kEarlierImage);
    EXPECT_EQ(Attribute(image, kAccessList), list);
    EXPECT_FALSE(HoldsUnfinishedImage(dir.Path()));
}

int RefuseTheList(int, int) {
    return EOPNOTSUPP;
}

// Where the new image's access control list cannot be made the earlier one's, the new
// image never takes its place: the run fails naming the destination, which stays the
// earlier image.
TEST(Replacement, AListThatCannotBeKeptKeepsTheEarlierImage) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    WriteFile(dir.File(kImage), kEarlierImage);
    const ScopedWorkingDir cwd(dir.Path());
    platform::os::Primitives table = platform::os::Current();
    table.copyAttributes = RefuseTheList;
    std::optional<platform::os::ScopedPrimitives> swap(table);

    const RunResult run = RunInProcess({kSource});
    swap.reset();

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(EndsWith(run.out, ConsoleLine(kImage, std::strerror(EOPNOTSUPP)))) << run.out;
    EXPECT_EQ(run.err, kCouldNotSaveImage);
    EXPECT_TRUE(ReadFile(dir.File(kImage)) == kEarlierImage);
    EXPECT_FALSE(HoldsUnfinishedImage(dir.Path()));
}

// ------------------------------------------------------------- long paths

// A folder of `depth` levels under `parent`, made and reached one level at a time, as no
// path to it fits PATH_MAX; removed, with what it holds, the same way.
class DeepFolder {
public:
    DeepFolder(const std::string& parent, const std::vector<std::string>& levels) : parent_(parent), top_(levels[0]) {
        int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const std::string& level : levels) {
            ::mkdirat(fd, level.c_str(), 0755);
            const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        deepest_ = fd;
    }
    ~DeepFolder() {
        ::close(deepest_);
        const int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Remove(fd, top_);
        ::close(fd);
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    void Write(const std::string& name, const Bytes& bytes) const {
        const int fd = ::openat(deepest_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    Bytes Read(const std::string& name) const {
        Bytes bytes;
        const int fd = ::openat(deepest_, name.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint8_t piece[65536];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, piece, sizeof piece)) > 0;) {
            bytes.insert(bytes.end(), piece, piece + got);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return bytes;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        const int fd = ::openat(deepest_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR* folder = ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(folder)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    names.push_back(entry->d_name);
                }
            }
            ::closedir(folder);
        }
        return names;
    }

private:
    static void Remove(int parent, const std::string& name) {
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (DIR* folder = ::fdopendir(::dup(fd))) {
                std::vector<std::string> names;
                while (const dirent* entry = ::readdir(folder)) {
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                        names.push_back(entry->d_name);
                    }
                }
                ::closedir(folder);
                for (const std::string& inner : names) {
                    Remove(fd, inner);
                }
            }
            ::close(fd);
            ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(parent, name.c_str(), 0);
        }
    }

    std::string parent_;
    std::string top_;
    int deepest_ = -1;
};

// A destination whose path is as long as a path may be (PATH_MAX, its ending zero
// included) and whose name is short: the new file beside it has a longer name, but is
// made within its folder, so its path is never longer than the folder's.
TEST(Replacement, ADestinationPathOfTheLongestLengthIsWritten) {
    const ScratchDir dir;
    WriteFile(dir.File(kSource), BuildCdi(SampleLayout()).bytes);
    const std::string name = "x.nrg";
    // Levels of 250 characters and a last one that fills the path up.
    std::vector<std::string> levels;
    std::size_t length = name.size();
    while (PATH_MAX - 1 - length > 251) {
        levels.push_back(std::string(250, 'd'));
        length += 251;
    }
    levels.push_back(std::string(PATH_MAX - 1 - length - 1, 'e'));
    std::string destination;
    for (const std::string& level : levels) {
        destination += level + "/";
    }
    destination += name;
    ASSERT_EQ(destination.size(), static_cast<std::size_t>(PATH_MAX - 1));

    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an image" : "a new image");
        const DeepFolder folder(dir.Path(), levels);
        if (existing) {
            folder.Write(name, kEarlierImage);
        }

        const RunResult run = RunQuillon({kSource, destination}, dir.Path());

        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(folder.Read(name) == SampleImage());
        EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
    }
}

}  // namespace
