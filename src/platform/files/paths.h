// Paths as this system writes them: taken apart into a folder and a last name, put
// together again, and shown whole. Every layer that handles names asks here, so a path
// is cut at the same separators everywhere: "/" on Linux; on Windows either slash, and
// after a drive letter's colon ("C:disc.cdi").
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct PathParts {
    std::string_view folder;  // up to and with the last separator; empty for a bare name
    std::string_view name;    // what follows it
};

// Whether `c` stands between two names of a path (a drive's colon does not).
bool IsSeparator(char c);

// "dir/sub/x.nrg" -> {"dir/sub/", "x.nrg"}; "x.nrg" -> {"", "x.nrg"}; "dir/" -> {"dir/", ""}.
PathParts SplitPath(std::string_view path);

// `name` inside `folder`, with a separator between them unless `folder` is empty or
// ends in one.
std::string JoinPath(std::string_view folder, std::string_view name);

// The current folder as a full path; "." when it cannot be told.
std::string CurrentFolder();

// The name as a full path, for showing where a file went: a relative name is taken from
// the current folder. Nothing is resolved, and the name is returned as it is when the
// current folder cannot be told.
std::string FullPath(const std::string& name);

// True when something of this name exists, a file, a folder or a device, as an open of
// the name would find it.
bool NameExists(const std::string& name);

}  // namespace platform
