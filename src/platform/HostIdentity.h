#pragma once

#include <string>

namespace platform {

// The computer's name; empty when the system does not give one.
std::string ComputerName();

// The machine architecture as the system names it ("x86_64", "aarch64", ...).
std::string MachineArchitecture();

// The number of processors online.
int ProcessorCount();

}  // namespace platform
