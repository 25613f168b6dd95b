#include "support/loop_xfs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "support/cdi_builder.h"

namespace fixture {

namespace {

// XFS's own request, which no system header of the tests' needs carries: shut down, the
// log flushed first, the data in memory not.
constexpr unsigned long kGoingDown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kFlushLogOnly = 1;

// Moves this process, once, into a mount namespace of its own: its mounts are seen by
// no other process but its children, and the kernel takes them down when the last of
// them ends, so a test that crashes leaves no file system mounted (and, as a loop mount
// frees its device with the mount, no loop device taken).
bool InMountNamespaceOfItsOwn() {
    static const bool own =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

LoopXfs::LoopXfs() {
    if (::geteuid() != 0) {
        reason_ = "not running as root, which a loop mount needs";
        return;
    }
    if (!InMountNamespaceOfItsOwn()) {
        reason_ = "no mount namespace of its own to be had";
        return;
    }
    if (!Run("command -v mkfs.xfs")) {
        reason_ = "no mkfs.xfs here (Debian package xfsprogs)";
        return;
    }
    image_ = dir_.File("xfs.img");
    mount_ = dir_.File("mnt");
    // mkfs.xfs makes no file system under 300 MB; the image stays sparse.
    WriteFile(image_, {});
    std::filesystem::resize_file(image_, 512u << 20);
    std::filesystem::create_directory(mount_);
    // Reflink, for the copies that share blocks with their source.
    if (!Run("mkfs.xfs -q -m reflink=1 '" + image_ + "'")) {
        reason_ = "mkfs.xfs failed";
        return;
    }
    mounted_ = Mount();
}

LoopXfs::~LoopXfs() {
    if (mounted_ && !Run("umount '" + mount_ + "'")) {
        // Still busy: let it go once nothing uses it, and keep the scratch folder from
        // reaching into it.
        Run("umount -l '" + mount_ + "'");
    }
}

bool LoopXfs::Mount() {
    if (!Run("mount -o loop '" + image_ + "' '" + mount_ + "'")) {
        reason_ = "the loop mount was refused";
        return false;
    }
    return true;
}

bool LoopXfs::CrashAndRemount() {
    const int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason_ = "the mount cannot be opened";
        return false;
    }
    std::uint32_t flags = kFlushLogOnly;
    const bool down = ::ioctl(fd, kGoingDown, &flags) == 0;
    ::close(fd);
    if (!down) {
        reason_ = "the shutdown ioctl was refused";
        return false;
    }
    mounted_ = false;
    if (!Run("umount '" + mount_ + "'")) {
        reason_ = "the file system that was shut down cannot be unmounted";
        return false;
    }
    mounted_ = Mount();
    return mounted_;
}

}  // namespace fixture
