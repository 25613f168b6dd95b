/*
 * Tries an unnamed file first and, on any failure of that, a named one; an empty `temporary` tells
 * NameNew that the name is still to come.
 */
#include "platform/files/new_file.h"

#include "platform/files/primitives.h"

namespace platform {

int MakeNew(int folder, const std::string& name, std::uint32_t mode, std::string& temporary, int& fd) {
    if (os::Current().createUnnamed(folder, mode, fd) == 0) {
        return 0;
    }
    return os::Current().createBeside(folder, name, mode, temporary, fd);
}

int NameNew(int fd, int folder, std::string& temporary) {
    return temporary.empty() ? os::Current().nameUnnamed(fd, folder, temporary) : 0;
}

}  // namespace platform
