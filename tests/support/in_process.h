// Helpers for tests in the process rather than with the built program: the whole run as
// the program's main makes it, a failure of the conversion's parts taken as the value it
// carries, bytes opened as a source image, and bytes written through an output file and
// read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "platform/files/file.h"
#include "support/bytes.h"
#include "support/cdi_builder.h"
#include "support/scratch.h"

namespace fixture {

// The whole run, as the program's main runs it, in the current directory: the console
// transcript, what went to standard error, and the exit status.
RunResult RunInProcess(const std::vector<std::string>& arguments);

// Runs `call`; the failure it ended with, or nothing when it returned.
template <typename Call>
std::optional<core::FatalFailure> FailureOf(Call&& call) {
    try {
        call();
    } catch (const core::FatalFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

inline testing::AssertionResult IsFatal(const std::optional<core::FatalFailure>& failure, core::FatalKind kind,
                                        const std::string& text) {
    if (!failure) {
        return testing::AssertionFailure() << "no fatal failure, expected \"" << text << "\"";
    }
    if (failure->Kind() != kind || failure->Text() != text) {
        return testing::AssertionFailure()
               << "fatal failure of kind " << static_cast<int>(failure->Kind()) << " with \"" << failure->Text()
               << "\" (" << failure->SystemText() << "), expected kind " << static_cast<int>(kind) << " with \"" << text
               << "\"";
    }
    return testing::AssertionSuccess();
}

inline testing::AssertionResult IsFormatError(const std::optional<core::FatalFailure>& failure,
                                              const std::string& text) {
    return IsFatal(failure, core::FatalKind::FormatError, text);
}

// Writes `bytes` to `name` in `dir` and opens the file as the tool opens its source.
inline platform::InputFile OpenBytes(const ScratchDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.File(name);
    WriteFile(path, bytes);
    platform::InputFile file;
    if (const int error = file.Open(path); error != 0) {
        ADD_FAILURE() << "cannot open " << path << ": error " << error;
    }
    return file;
}

// What `write` puts into a fresh output file, read back once the file is closed.
inline Bytes WrittenBy(const ScratchDir& dir, const std::function<void(platform::OutputFile&)>& write) {
    const std::string path = dir.File("written.bin");
    platform::OutputFile file;
    if (const int error = file.Create(path); error != 0) {
        ADD_FAILURE() << "cannot create " << path << ": error " << error;
        return {};
    }
    write(file);
    if (const int error = file.Close(); error != 0) {
        ADD_FAILURE() << "cannot close " << path << ": error " << error;
    }
    return ReadFile(path);
}

inline Bytes Tag(const char (&tag)[5]) {
    return Bytes(tag, tag + 4);
}

inline Bytes Zeros(std::size_t count) {
    return Bytes(count, 0x00);
}

}  // namespace fixture
