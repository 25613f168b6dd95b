// What differs between Linux and Windows for the front end: the two file dialogs, the
// error and information boxes, and the release of the console. Nothing below the front end
// uses this.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct FileDialog {
    const char* title;
    const char* filterName;        // e.g. "DiscJuggler image (*.cdi)"
    const char* filterPattern;     // e.g. "*.cdi"
    std::string initialName;       // "" or the proposed name, in its folder: "dir/game.nrg"
    const char* defaultExtension;  // "cdi" or "nrg", added to a typed name without one
    bool mustExist;                // an open dialog for an existing file, else a save dialog
    std::string prompt;            // the question on a terminal, where an empty answer takes initialName
};

// Asks for a file name; nothing when the user cancelled or no dialog could be shown.
std::optional<std::string> ChooseFile(const FileDialog& dialog);

// Shows a fatal error's message to the user where the platform has a way to (the box
// on Windows, a graphical dialog on Linux when the file dialogs were graphical).
void ShowErrorMessage(const std::string& message);

// Tells the user who chose the files in dialogs that the run is over, the same way: a
// user who started the tool from a desktop has no console in sight (on Windows it closes
// with the process).
void ShowInformation(const std::string& message);

// Lets go of the console before the process leaves after a cancelled dialog.
void ReleaseConsole();

}  // namespace platform
