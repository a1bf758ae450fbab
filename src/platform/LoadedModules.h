#pragma once

#include <cstdint>

namespace platform {

// Where a code address lies: the module file that holds it, the 1-based number of the module's
// loadable segment that contains it and the offset from that segment's start.
struct ModuleLocation {
    const char* path = "";
    uint32_t segment = 0;
    uintptr_t offset = 0;
};

// The list of loaded modules is gathered ahead (RefreshLoadedModules, from normal code: after
// start-up and whenever libraries may have been loaded) so that FindModule can answer inside a
// signal handler without taking the loader's lock. The path stays valid until the second
// refresh after the call.
void RefreshLoadedModules();
// Async-signal-safe. False (and an empty location) when no gathered module holds the address.
bool FindModule(uintptr_t address, ModuleLocation& location);

}  // namespace platform
