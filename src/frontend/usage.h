// The two questions a newcomer asks the tool itself: how is it used, and which version
// is it. Every other argument is a file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frontend {

// The first line of every transcript. It names the release in the form the transcript
// has always had, so it stays as it is; the version number is QUILLON_VERSION.
inline constexpr std::string_view kBannerText = "Quillon/DAO 0.9 beta3";

enum class Request {
    Convert,  // the arguments are file names
    Help,     // "--help" or "-h"
    Version,  // "--version" or "-V"
};

// What the arguments ask for. An option counts only as the one argument, and only when
// nothing of that name exists, neither as it is nor with ".cdi", so that an image that
// is really called "--help" is converted as before.
Request RequestOf(const std::vector<std::string>& arguments);

// The short usage, on standard output.
void PrintUsage();

// The tool's name and version, and the banner that names the same release in the
// transcript, on standard output.
void PrintVersion();

}  // namespace frontend
