// The table the file types reach the system through, and its stand-ins while a test or
// the benchmark puts one in place.
#include "platform/files/primitives.h"

namespace platform::os {

namespace {

const Primitives*& Installed() {
    static const Primitives* installed = &System();
    return installed;
}

}  // namespace

const Primitives& System() {
    static const Primitives system{};
    return system;
}

const Primitives& Current() {
    return *Installed();
}

ScopedPrimitives::ScopedPrimitives(const Primitives& primitives) : previous_(&Current()) {
    Installed() = &primitives;
}

ScopedPrimitives::~ScopedPrimitives() {
    Installed() = previous_;
}

}  // namespace platform::os
