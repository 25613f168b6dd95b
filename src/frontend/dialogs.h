// Asking for the two file names when the tool is started without arguments.
#pragma once

#include <string>

namespace frontend {

// Each fills the name and returns true when the user chose one; false when the dialog
// ended without a name, leaving the name untouched.
bool ChooseSourceImage(std::string& sourceName);
// The name proposed is the one the source alone would give, in the source's folder, so
// that a second disc converted the same way does not replace the first one's image.
bool ChooseDestinationImage(const std::string& sourceName, std::string& destinationName);

}  // namespace frontend
