/*
 * Gives tests a scratch folder, a temporary change of current directory and a child process whose
 * output they can inspect. The two folder classes do their work in the constructor and undo it in
 * the destructor, ignoring errors there. A program run forks in its constructor with output going
 * to two temporary files; waiting reaps the child first and then reads both files back, and the
 * destructor deletes them. The one-call helpers chain these steps and return only the collected
 * result.
 */
#include "support/scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/cdi_builder.h"

namespace fixture {

namespace {

std::string TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset: used as it is, it would turn the pattern into
    // "/quillon-XXXXXX", a folder in the root directory.
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace

ScratchDir::ScratchDir() : ScratchDir(TemporaryFolder()) {}

ScratchDir::ScratchDir(const std::string& base) {
    std::string pattern = base + "/quillon-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so the pattern holds the real path only
    // after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The overload with an error code keeps a failed removal from throwing out of a destructor,
    // which would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool ScratchDir::Exists(const std::string& name) const {
    struct stat info {};
    // lstat does not follow links, so a symbolic link whose target is gone still exists here.
    return ::lstat(File(name).c_str(), &info) == 0;
}

std::vector<std::string> ScratchDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

ScopedWorkingDir::ScopedWorkingDir(const std::string& path) : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

ScopedWorkingDir::~ScopedWorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

namespace {

std::string Slurp(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workDir, const std::vector<std::string>& environment,
                       const std::function<void()>& adjust) {
    // Output goes to files beside the scratch folder, not inside it, so the folder holds
    // only what the program itself wrote.
    char outPath[] = "/tmp/quillon-out-XXXXXX";
    char errPath[] = "/tmp/quillon-err-XXXXXX";
    const int outFd = ::mkstemp(outPath);
    const int errFd = ::mkstemp(errPath);
    if (outFd < 0 || errFd < 0) {
        throw std::runtime_error("cannot make output files");
    }
    outPath_ = outPath;
    errPath_ = errPath;
    // Both output files are open by now, so the child inherits their descriptors.
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::close(in);
        ::close(outFd);
        ::close(errFd);
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the test process.
        if (::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        // The tool shows file dialogs in a graphical session; no test run may, unless
        // the test asks for one.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // putenv keeps the pointer itself, and these strings outlive the exec. Coming after the
        // unsetenv calls, a setting can bring DISPLAY back.
        for (const std::string& setting : environment) {
            ::putenv(const_cast<char*>(setting.c_str()));
        }
        // The interrupts reach the program as they would from a terminal, whatever the
        // test runner ignores or blocks.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec, so the defaults must be restored
        // explicitly.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            std::signal(signal, SIG_DFL);
        }
        if (adjust) {
            adjust();
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
}

ProgramRun::~ProgramRun() {
    // Wait sets pid_ to -1, so a process already reaped is never signalled, even if its number has
    // been reused.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
}

RunResult ProgramRun::Wait() {
    int status = 0;
    // A signal caught by the test process can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    RunResult result;
    result.out = Slurp(outPath_);
    result.err = Slurp(errPath_);
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& workDir,
                     const std::vector<std::string>& environment) {
    // The temporary lives until the full expression ends, so its output files are deleted only
    // after Wait has read them.
    return ProgramRun(program, arguments, workDir, environment).Wait();
}

std::string QuillonPath() {
    if (const char* path = std::getenv("QUILLON_BINARY"); path != nullptr && *path != '\0') {
        return path;
    }
    return QUILLON_BINARY_DEFAULT;
}

RunResult RunQuillon(const std::vector<std::string>& arguments, const std::string& workDir) {
    return RunProgram(QuillonPath(), arguments, workDir);
}

}  // namespace fixture
