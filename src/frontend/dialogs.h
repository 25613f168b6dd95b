// Asking for the two file names when the tool is started without arguments.
#pragma once

#include <string>

namespace frontend {

// Each fills the name and returns true when the user chose one; false when the dialog
// ended without a name, leaving the name untouched.
bool ChooseSourceImage(std::string& sourceName);
bool ChooseDestinationImage(std::string& destinationName);

}  // namespace frontend
