// The kernel copy on Linux: whole blocks shared with the source where the file system
// clones and the positions allow it, everything else spliced.
#include "platform/kernel_copy/kernel_copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "platform/kernel_copy/splice_posix.h"

namespace platform::os {

namespace {

// Sharing blocks: a file system that clones (XFS and Btrfs with reflink, NFS 4.2 and SMB
// servers on such file systems) can give the destination the source's own blocks instead
// of new ones, which takes no time and no space. A block can only be shared whole, so
// only a stretch whose source and destination positions lie at the same place within a
// block qualifies: in the first session every track sits at its source position, so all
// of its data does; a later-session data track, shifted by the pregap it drops, does
// not. Of such a stretch the whole blocks are shared; the piece in front of the first
// block boundary and the piece after the last one are copied.
//
// Where a file system cannot clone, copy_file_range copies through a 64 KiB pipe of the
// kernel's (see splice_posix.cpp); on ext4 that took about 1.4 times as long as the
// splice copy. So the first whole blocks of a destination are cloned with FICLONERANGE,
// which does nothing but share: once that worked, copy_file_range shares the rest (until
// the kernel refuses it), and when it failed, for whatever reason, every byte of the
// destination goes through splice.
//
// A copy ends inside a block, so the block where one copy ends and the next begins is
// written, in two pieces, rather than shared. Once sharing is known to work, a track
// that can share goes in one copy (see SharesBlocks), so only the partial blocks at its
// two ends are new: the block a pregap and its track proper meet in, and the one the
// next track begins in. Cloning such a block whole once the next copy carries on would
// save the space but costs more time: the file system first writes the piece already
// there to disk, and waits for it.

// The block size that stretches of `destination` are shared in, or 0 when the file
// cannot share.
std::uint64_t SharingBlock(int destination) {
    struct stat info {};
    if (::fstat(destination, &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return info.st_blksize > 0 ? static_cast<std::uint64_t>(info.st_blksize) : 4096;
}

// A file system shares only whole blocks that lie at the same place within a block in
// both files.
bool SamePlaceInBlock(std::int64_t offset, std::uint64_t position, std::uint64_t block) {
    return static_cast<std::uint64_t>(offset) % block == position % block;
}

bool SharingRefused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Shares the `count` bytes (whole blocks) at `offset` in the source as the bytes at
// `position` in the destination; returns how many were shared. Whatever is not shared,
// a failure included, is left to the splice copy, which reports a failure with the file
// it belongs to.
std::uint64_t ShareBlocks(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count,
                          BlockSharing& sharing, const SharingCalls& calls) {
    if (sharing == BlockSharing::Untried) {
        if (calls.cloneBlocks(source, offset, destination, position, count) != 0) {
            sharing = BlockSharing::Refused;
            return 0;
        }
        sharing = BlockSharing::Works;
        return count;
    }
    std::uint64_t shared = 0;
    while (shared < count) {
        std::uint64_t moved = 0;
        const int error = calls.copyRange(source, offset + static_cast<std::int64_t>(shared), destination,
                                          position + shared, count - shared, moved);
        if (error == 0 && moved > 0) {
            shared += moved;
            continue;
        }
        if (error != 0 && SharingRefused(error)) {
            sharing = BlockSharing::Refused;
        }
        break;
    }
    return shared;
}

}  // namespace

bool SharesBlocks(int destination, std::int64_t offset, std::uint64_t position, BlockSharing sharing) {
    if (sharing != BlockSharing::Works || offset < 0) {
        return false;
    }
    const std::uint64_t block = SharingBlock(destination);
    return block != 0 && SamePlaceInBlock(offset, position, block);
}

KernelCopy CopyInKernel(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count,
                        BlockSharing& sharing, const SharingCalls& calls) {
    std::uint64_t head = 0;  // bytes up to the destination's first block boundary
    std::uint64_t blocks = 0;
    if (sharing != BlockSharing::Refused) {
        const std::uint64_t block = SharingBlock(destination);
        if (block == 0) {
            sharing = BlockSharing::Refused;
        } else if (SamePlaceInBlock(offset, position, block)) {
            head = std::min(count, (block - position % block) % block);
            blocks = (count - head) - (count - head) % block;
        }
    }
    if (blocks == 0) {
        return SpliceCopy(source, offset, destination, position, count);
    }
    KernelCopy result = SpliceCopy(source, offset, destination, position, head);
    if (result.refused || result.outcome.status != CopyOutcome::Status::Done) {
        return result;
    }
    const std::uint64_t shared = ShareBlocks(source, offset + static_cast<std::int64_t>(head), destination,
                                             position + head, blocks, sharing, calls);
    std::uint64_t done = head + shared;
    // Sharing writes at the positions it is given and leaves the file's own position
    // where it was; the bytes that follow go to the file's position.
    if (shared > 0 && ::lseek(destination, static_cast<off_t>(position + done), SEEK_SET) < 0) {
        result.outcome.status = CopyOutcome::Status::WriteFailed;
        result.outcome.error = errno;
        result.outcome.copied = done;
        return result;
    }
    result = SpliceCopy(source, offset + static_cast<std::int64_t>(done), destination, position + done, count - done);
    result.outcome.copied += done;
    return result;
}

int CloneBlocks(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count) {
    file_clone_range range{};
    range.src_fd = source;
    range.src_offset = static_cast<std::uint64_t>(offset);
    range.src_length = count;
    range.dest_offset = position;
    return ::ioctl(destination, FICLONERANGE, &range) != 0 ? errno : 0;
}

int CopyRange(int source, std::int64_t offset, int destination, std::uint64_t position, std::uint64_t count,
              std::uint64_t& done) {
    done = 0;
    for (;;) {
        loff_t from = offset;
        loff_t to = static_cast<loff_t>(position);
        const ssize_t moved = ::copy_file_range(source, &from, destination, &to, static_cast<std::size_t>(count), 0);
        if (moved >= 0) {
            done = static_cast<std::uint64_t>(moved);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

}  // namespace platform::os
