#include "frontend/naming.h"

#include <cctype>

namespace frontend {

namespace {

constexpr std::string_view kCdiEnding = ".cdi";
constexpr std::string_view kNrgEnding = ".nrg";

}  // namespace

bool HasEnding(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(ending[i]))) {
            return false;
        }
    }
    return true;
}

std::string DestinationFromSource(const std::string& sourceName) {
    std::string destination = sourceName;
    if (HasEnding(destination, kCdiEnding)) {
        destination.resize(destination.size() - kCdiEnding.size());
    }
    destination += kNrgEnding;
    return destination;
}

std::string CompleteDestination(const std::string& destinationName) {
    if (HasEnding(destinationName, kNrgEnding)) {
        return destinationName;
    }
    return destinationName + std::string(kNrgEnding);
}

}  // namespace frontend
