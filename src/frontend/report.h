// Reporting a failed run to the user, and the exit status of every ending.
#pragma once

#include <string>

#include "core/fatal_error.h"

namespace frontend {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// The text shown to the user for a failure: the fixed text of its kind, or the
// caller's text for FormatError.
std::string MessageOf(const core::FatalFailure& failure);

// Console line on standard output, then the message on standard error and in the
// platform's error display. Returns the exit status of a failed run.
int ReportFatal(const core::FatalFailure& failure);

}  // namespace frontend
