// A fresh XFS file system with reflink in a sparse image file, mounted through a loop
// device in a mount namespace of the test process's own, for the tests that need what
// only a real file system on a disk shows: what a crash leaves of it, and blocks really
// shared between files.
#pragma once

#include <string>

#include "support/scratch.h"

namespace fixture {

class LoopXfs {
public:
    LoopXfs();
    ~LoopXfs();
    LoopXfs(const LoopXfs&) = delete;
    LoopXfs& operator=(const LoopXfs&) = delete;

    // Whether it is mounted; when it could not be, Reason() says why.
    bool Ready() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Path() const { return mount_; }

    // Shuts the file system down as a crash of the machine would leave its disk: the log
    // written so far stays, what was only in memory is lost (the XFS shutdown ioctl, as
    // `xfs_io -x -c "shutdown -f"` makes it). Then unmounts it and mounts it again, which
    // replays the log. False, with Reason() set, when any of that fails.
    bool CrashAndRemount();

private:
    bool Mount();

    ScratchDir dir_;
    std::string image_;
    std::string mount_;
    std::string reason_;
    bool mounted_ = false;
};

}  // namespace fixture

// Skips the test, saying why, where no loop-mounted XFS could be had.
#define QUILLON_NEED_XFS(xfs) \
    if (!(xfs).Ready()) GTEST_SKIP() << "no loop-mounted XFS: " << (xfs).Reason()
