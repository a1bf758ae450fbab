#pragma once

#include <filesystem>
#include <string>

namespace kx::framework {

// What the loader told the framework at initialisation.
struct FrameworkConfig {
    int flag = 0;
    std::string searchList;
    std::filesystem::path dataFolder;  // empty when the loader had none
};

}  // namespace kx::framework
