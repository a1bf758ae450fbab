#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// The free bytes of the file system that holds `folder` (all of them, not only what the
// caller's quota leaves); none when the folder cannot be examined.
std::optional<uint64_t> FreeDiskBytes(const std::filesystem::path& folder);

}  // namespace platform
