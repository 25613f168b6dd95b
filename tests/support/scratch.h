// Test helpers for whole conversions: a scratch folder per test (the tool writes its
// staging files into the current directory) and a run of the real program in it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

// The staging files the tool writes into its current directory and leaves there.
inline constexpr const char* kCueStage = "nerohdr1.tmp";
inline constexpr const char* kDaoStage = "nerohdr2.tmp";

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    // The same under `base` rather than the system's temporary folder.
    explicit ScratchDir(const std::string& base);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    bool Exists(const std::string& name) const;
    // The names of everything in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::string path_;
};

// Makes the scratch folder the current directory while it lives.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::string& path);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::string previous_;
};

struct RunResult {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
    int status = -1;  // exit status, or -1 when the process died of a signal
    int signal = 0;
};

// A run of `program` with `arguments` in `workDir`, standard input from /dev/null and
// output and error into files, outside any graphical session, with the signals a
// terminal would deliver in their default state; `environment` holds putenv settings
// applied after that, and `adjust` runs in the child just before the program starts, to
// close, redirect or limit what a test needs. A run not waited for is killed.
class ProgramRun {
public:
    ProgramRun(const std::string& program, const std::vector<std::string>& arguments, const std::string& workDir,
               const std::vector<std::string>& environment = {}, const std::function<void()>& adjust = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    int Pid() const { return pid_; }
    RunResult Wait();

private:
    int pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// Runs `program` to its end as a ProgramRun does.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& workDir,
                     const std::vector<std::string>& environment = {});

// The built quillon program.
std::string QuillonPath();

RunResult RunQuillon(const std::vector<std::string>& arguments, const std::string& workDir);

}  // namespace fixture
