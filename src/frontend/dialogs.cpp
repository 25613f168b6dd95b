/*
 * Runs the two file dialogs; each chooser describes its own dialog and leaves running it and
 * storing the answer to one shared helper.
 */
#include "frontend/dialogs.h"

#include "platform/desktop/desktop.h"

namespace frontend {

namespace {

bool Choose(const platform::FileDialog& dialog, std::string& name) {
    std::optional<std::string> chosen = platform::ChooseFile(dialog);
    if (!chosen) {
        return false;
    }
    // The one assignment to the caller's name, placed behind the empty case so that a cancelled
    // dialog changes nothing.
    name = std::move(*chosen);
    return true;
}

}  // namespace

bool ChooseSourceImage(std::string& sourceName) {
    const platform::FileDialog dialog{
        "Select CDI image to open...", "DiscJuggler image (*.cdi)", "*.cdi", "", "cdi", true};
    return Choose(dialog, sourceName);
}

bool ChooseDestinationImage(std::string& destinationName) {
    const platform::FileDialog dialog{
        "Enter destination NRG image...", "Nero image (*.nrg)", "*.nrg", "image.nrg", "nrg", false};
    return Choose(dialog, destinationName);
}

}  // namespace frontend
