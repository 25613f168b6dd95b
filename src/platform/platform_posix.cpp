/*
 * Shows no dialogs here: every file choice comes back empty.
 */
#include "platform/platform.h"

namespace platform {

std::optional<std::string> ChooseFile(const FileDialog&) { return std::nullopt; }

void ShowErrorMessage(const std::string&) {}

void ReleaseConsole() {}

}  // namespace platform
