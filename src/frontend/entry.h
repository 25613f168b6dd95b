// The program: the banner, the two names from the command line or the dialogs, one
// conversion, and the report of how it ended.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// Runs the program for the arguments after its name. Returns the exit status of a
// completed run or of a cancelled dialog; a failure leaves as a core::FatalFailure.
int Run(const std::vector<std::string>& arguments);

// Run with its failures reported; the exit status of the whole run.
int Main(const std::vector<std::string>& arguments);

}  // namespace frontend
