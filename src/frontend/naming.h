// File naming on the command line: the destination is derived from the source, or
// given and completed with ".nrg".
#pragma once

#include <string>
#include <string_view>

namespace frontend {

// True when `name` ends in `ending` (four characters), letter case aside. A name
// shorter than four characters never has either ending.
bool HasEnding(std::string_view name, std::string_view ending);

// "disc.CDI" -> "disc.nrg", "disc.iso" -> "disc.iso.nrg".
std::string DestinationFromSource(const std::string& sourceName);

// "out" -> "out.nrg"; a name ending in ".nrg" in any letter case is kept.
std::string CompleteDestination(const std::string& destinationName);

}  // namespace frontend
