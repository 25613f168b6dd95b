/*
 * Describes each of the two file choices as a FileDialog and passes it to one shared helper, which
 * hands the chosen name back through the caller's string. The source is asked for first, because
 * the destination's proposal is derived from it.
 */
#include "frontend/dialogs.h"

#include "frontend/naming.h"
#include "platform/desktop/desktop.h"

namespace frontend {

namespace {

bool Choose(const platform::FileDialog& dialog, std::string& name) {
    std::optional<std::string> chosen = platform::ChooseFile(dialog);
    if (!chosen) {
        return false;
    }
    name = std::move(*chosen);
    return true;
}

}  // namespace

bool ChooseSourceImage(std::string& sourceName) {
    const platform::FileDialog dialog{
        "Select CDI image to open...", "DiscJuggler image (*.cdi)", "*.cdi", "", "cdi", true,
        "Select CDI image to open... "};
    return Choose(dialog, sourceName);
}

bool ChooseDestinationImage(const std::string& sourceName, std::string& destinationName) {
    // For "dir/disc.cdi" this gives "dir/disc.nrg", which serves both as the proposed name and in
    // the brackets of the prompt.
    const std::string proposed = DestinationFromSource(sourceName);
    const platform::FileDialog dialog{"Enter destination NRG image...",
                                      "Nero image (*.nrg)",
                                      "*.nrg",
                                      proposed,
                                      "nrg",
                                      false,
                                      "Destination NRG image [" + proposed + "]: "};
    return Choose(dialog, destinationName);
}

}  // namespace frontend
