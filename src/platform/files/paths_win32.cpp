/*
 * Cuts and joins paths as text, a drive's colon included, and leaves full paths and the existence
 * of names to the system's calls.
 */
#include "platform/files/paths.h"

#include "platform/windows_api.h"

#include <vector>

namespace platform {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

PathParts SplitPath(std::string_view path) {
    // The colon stays with the folder: "C:disc.cdi" gives "C:" and "disc.cdi", which JoinPath puts
    // together again without a slash.
    const std::size_t end = path.find_last_of("/\\:");
    if (end == std::string_view::npos) {
        return {{}, path};
    }
    return {path.substr(0, end + 1), path.substr(end + 1)};
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // "C:" joined to a name means that drive's current folder, as the system reads it.
    if (!path.empty() && !IsSeparator(path.back()) && path.back() != ':') {
        path += '\\';
    }
    return path.append(name);
}

std::string CurrentFolder() {
    const DWORD needed = ::GetCurrentDirectoryA(0, nullptr);
    if (needed == 0) {
        return ".";
    }
    std::vector<char> folder(needed);
    const DWORD length = ::GetCurrentDirectoryA(needed, folder.data());
    // On success the length leaves out the terminating zero and so is below `needed`. One that is
    // not means the current folder grew longer between the two calls and did not fit.
    if (length == 0 || length >= needed) {
        return ".";
    }
    return std::string(folder.data(), length);
}

std::string FullPath(const std::string& name) {
    // The first call tells the length the path needs, its terminating zero included.
    const DWORD needed = ::GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return name;
    }
    std::vector<char> path(needed);
    const DWORD length = ::GetFullPathNameA(name.c_str(), needed, path.data(), nullptr);
    // The same check as in CurrentFolder, since a relative name's full path also changes with the
    // current folder.
    if (length == 0 || length >= needed) {
        return name;
    }
    return std::string(path.data(), length);
}

bool NameExists(const std::string& name) {
    // Any failure to get the attributes counts as absent, whatever its reason.
    return ::GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
