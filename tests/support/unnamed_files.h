// Runs of the program where no file without a name can be made, as on a file system
// without O_TMPFILE (FAT, older NFS, many FUSE file systems): the program then names its
// new file from the start, which only its signal handlers can remove.
#pragma once

namespace fixture {

// From now on every open of a file without a name fails with EOPNOTSUPP in this process
// and in the programs it starts, through a seccomp filter; false where this processor or
// this system allows no such filter. Meant for a child just before it starts the
// program.
bool RefuseUnnamedFiles();

}  // namespace fixture
