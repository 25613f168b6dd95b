/*
 * Cuts and joins paths as plain text, and asks the system only for the current folder and whether
 * a name exists.
 */
#include "platform/files/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool IsSeparator(char c) {
    return c == '/';
}

PathParts SplitPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {{}, path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !IsSeparator(path.back())) {
        path += '/';
    }
    return path.append(name);
}

std::string CurrentFolder() {
    std::string folder(256, '\0');
    // The buffer doubles (256, 512, 1024) for as long as getcwd finds it too small; any other
    // error ends the search.
    for (;;) {
        if (::getcwd(folder.data(), folder.size()) != nullptr) {
            folder.resize(folder.find('\0'));
            return folder;
        }
        if (errno != ERANGE) {
            return ".";
        }
        folder.resize(folder.size() * 2);
    }
}

std::string FullPath(const std::string& name) {
    if (name.empty() || name.front() == '/') {
        return name;
    }
    const std::string folder = CurrentFolder();
    // Catches the "." of a failed CurrentFolder, which would make the result no full path.
    if (folder.front() != '/') {
        return name;
    }
    return JoinPath(folder, name);
}

bool NameExists(const std::string& name) {
    // stat follows links, so a link to nothing counts as absent.
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0;
}

}  // namespace platform
