// The conversion pass: one walk over the source image's sessions and tracks that copies
// the track data, then the header chunks made from what the walk found.
#pragma once

#include <string>
#include <vector>

#include "platform/files/destination.h"

namespace convert {

// Converts the image `sourceName` (tried once more with ".cdi" appended when it does
// not exist) into the destination the front end found, printing the transcript from the
// search line to the closing lines. A failure leaves as a core::FatalFailure. Returns
// the warning lines the run printed on standard error (see warnings.h), in order.
std::vector<std::string> RunConversion(std::string sourceName, platform::Destination destination);

}  // namespace convert
