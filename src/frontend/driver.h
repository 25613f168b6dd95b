// The conversion pass: one walk over the source image's sessions and tracks that
// copies the track data and builds the header chunks as it goes.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// Runs the pass for the arguments after the program's name. Returns the exit status
// of a completed run or of a cancelled dialog; a failure leaves as a FatalFailure.
int RunConversion(const std::vector<std::string>& arguments);

// RunConversion with its failures reported; the exit status of the whole run.
int Main(const std::vector<std::string>& arguments);

}  // namespace frontend
