/*
 * Asks the system for the host name, the machine architecture and the number of processors online,
 * falling back to an empty string or 1.
 */
#include "platform/HostIdentity.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>

namespace platform {

std::string ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back and the buffer starts zeroed, so the name stays terminated even if
    // gethostname truncates it.
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    return name;
}

std::string MachineArchitecture() {
    utsname names{};
    return uname(&names) == 0 ? names.machine : "";
}

int ProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed sysconf returns -1 and yields 1 here.
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace platform
