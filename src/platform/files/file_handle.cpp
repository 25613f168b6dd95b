/*
 * Closes the held descriptor through the current table before taking the next; a negative number
 * means none.
 */
#include "platform/files/file_handle.h"

#include "platform/files/primitives.h"

namespace platform {

void FileHandle::Reset(int handle) {
    if (handle_ >= 0) {
        os::Current().close(handle_);
    }
    handle_ = handle;
}

}  // namespace platform
