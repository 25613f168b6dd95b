// What a run that completes leaves out or could not do. Each is said on standard error
// the moment it is known, as a line of its own starting "Warning:", and kept, so that the
// front end can say it again where a user who chose the files in dialogs looks: the box
// that tells the run is over. A run that fails has said the ones found before it failed.
#pragma once

#include <string>
#include <vector>

namespace convert {

class Warnings {
public:
    // Prints "Warning: `text`" on standard error and keeps the line.
    void Add(const std::string& text);

    // The lines printed so far, in order, each as standard error got it.
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace convert
