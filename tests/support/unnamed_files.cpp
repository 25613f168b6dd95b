#include "support/unnamed_files.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/seccomp.h"

namespace fixture {

namespace {

// O_TMPFILE is its own bit together with O_DIRECTORY; the bit alone tells it apart.
constexpr std::uint32_t kUnnamedBit = O_TMPFILE & ~O_DIRECTORY;

}  // namespace

bool RefuseUnnamedFiles() {
    if (kAuditArch == 0) {
        return false;
    }
    const std::uint32_t fail = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
    std::vector<sock_filter> program = FilterStart();
    // The call and the argument that holds its flags.
    const auto refuseWithFlagsAt = [&](std::uint32_t number, unsigned argument) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 3));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(argument)));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedBit, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
        // Loaded over by the flags: the call's number again, for the next test.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    };
    refuseWithFlagsAt(SYS_openat, 2);
#if defined(SYS_open)
    refuseWithFlagsAt(SYS_open, 1);
#endif
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return InstallFilter(program);
}

}  // namespace fixture
