/*
 * Resolves the user's documents and temporary folders from environment variables with fixed
 * fallbacks. Documents creates its folder through Ensure, while Temp only accepts a folder that
 * already exists.
 */
#include "platform/UserFolders.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace platform {
namespace {

// Compared with the byte length of the TMPDIR string, not with the normalised path.
constexpr std::size_t kMaxTempPath = 260;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::optional<std::filesystem::path> UserFolders::Documents() {
    std::filesystem::path folder;
    // The variable is used exactly as set, with no expansion, and it takes precedence over HOME.
    if (std::string xdg = Environment("XDG_DOCUMENTS_DIR"); !xdg.empty()) {
        folder = xdg;
    } else if (std::string home = Environment("HOME"); !home.empty()) {
        folder = std::filesystem::path(home) / "Documents";
    } else {
        return std::nullopt;
    }
    if (!Ensure(folder)) {
        return std::nullopt;
    }
    return folder;
}

// An existing folder answers true without a create attempt. A path that exists as a file fails
// both checks. Errors are kept in the local error code and only show up as false.
bool UserFolders::Ensure(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error) ||
           std::filesystem::create_directories(folder, error);
}

std::optional<std::filesystem::path> UserFolders::Temp() {
    std::string temp = Environment("TMPDIR");
    if (temp.empty()) {
        temp = "/tmp";
    }
    std::error_code error;
    // An over-long TMPDIR gives no folder and does not fall back to /tmp.
    if (temp.size() > kMaxTempPath || !std::filesystem::is_directory(temp, error)) {
        return std::nullopt;
    }
    return std::filesystem::path(temp);
}

}  // namespace platform
