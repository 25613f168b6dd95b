// A new file made in a folder to take the place of a name there, as the image and the
// staging files both are: the image stays without a name until it is complete, a staging
// file gets one at once.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Makes a new file in `folder` that is to take the place of `name` there, of `mode`:
// without a name where the system makes such files, which then leaves nothing behind
// whichever way the process ends (`temporary` stays empty); else named (`temporary`),
// which the interrupts remove. Where a named one cannot be made either, its reason is
// the one reported.
int MakeNew(int folder, const std::string& name, std::uint32_t mode, std::string& temporary, int& fd);

// Gives the new file `fd` a name in `folder` (`temporary`) where it has none yet.
int NameNew(int fd, int folder, std::string& temporary);

}  // namespace platform
