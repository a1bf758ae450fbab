#pragma once

#include <filesystem>

namespace platform {

// The running executable's file, and its folder; empty when the system cannot tell.
std::filesystem::path ExecutableFile();
std::filesystem::path ExecutableFolder();

}  // namespace platform
