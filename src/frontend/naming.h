// File naming on the command line: the destination is derived from the source, or
// given and completed with ".nrg".
#pragma once

#include <string>
#include <string_view>

#include "platform/files/destination.h"

namespace frontend {

// True when `name` ends in `ending`, letter case aside; a name shorter than the ending
// never has it.
bool HasEnding(std::string_view name, std::string_view ending);

// "disc.CDI" -> "disc.nrg", "disc.iso" -> "disc.iso.nrg".
std::string DestinationFromSource(const std::string& sourceName);

// "out" -> "out.nrg"; a name ending in ".nrg" in any letter case is kept.
std::string CompleteDestination(const std::string& destinationName);

// True when the name says by its form that it is a folder: it ends in a path separator,
// or its last part is "." or "..". Whether the folder exists plays no part.
bool NamesFolder(std::string_view name);

// The source's one-argument name inside `folder`: "out/" and "dir/disc.cdi" give
// "out/disc.nrg", "." and "disc.cdi" give "./disc.nrg".
std::string DestinationInFolder(const std::string& folder, const std::string& sourceName);

// The destination that a second argument names, walked: a folder by its form gets the
// source's name inside it; an existing file that is neither a regular file nor a folder
// (a device, a FIFO, this process's own open file) is written to as it is; any other
// name is completed with ".nrg". An empty argument names nothing and ends the run
// before any file is touched.
platform::Destination DestinationFromArgument(const std::string& sourceName, const std::string& argument);

}  // namespace frontend
