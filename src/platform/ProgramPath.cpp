/*
 * Reads the /proc/self/exe link to find the executable; any read error gives an empty path and so
 * an empty folder.
 */
#include "platform/ProgramPath.h"

#include <system_error>

namespace platform {

std::filesystem::path ExecutableFile() {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : file;
}

std::filesystem::path ExecutableFolder() {
    return ExecutableFile().parent_path();
}

}  // namespace platform
