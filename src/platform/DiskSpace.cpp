/*
 * Reports the free bytes of a folder's file system from statvfs, as f_bfree blocks times f_frsize.
 */
#include "platform/DiskSpace.h"

#include <sys/statvfs.h>

namespace platform {

std::optional<uint64_t> FreeDiskBytes(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
}

}  // namespace platform
