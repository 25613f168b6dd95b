/*
 * Prefixes each warning, keeps it, then prints the kept copy.
 */
#include "convert/warnings.h"

#include "platform/process/console.h"

namespace convert {

void Warnings::Add(const std::string& text) {
    lines_.push_back("Warning: " + text);
    platform::PrintErrorLine(lines_.back());
}

}  // namespace convert
