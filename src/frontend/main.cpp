#include <csignal>
#include <string>
#include <vector>

#include "frontend/entry.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file size limit a write must fail with EFBIG and be reported like a full
    // disk; the signal that comes with it would otherwise end the process mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return frontend::Main(arguments);
}
