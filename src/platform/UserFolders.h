#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The folders of the user the client runs for.
class UserFolders {
public:
    // XDG_DOCUMENTS_DIR when set, else $HOME/Documents; created when missing. None when neither
    // is known or the folder cannot be made.
    static std::optional<std::filesystem::path> Documents();
    // $TMPDIR when set and not empty, else /tmp. None when that is not an existing folder or the
    // path is longer than the limit the callers keep (260 characters).
    static std::optional<std::filesystem::path> Temp();
    // True when `folder` is a folder, after making it and its parents when missing.
    static bool Ensure(const std::filesystem::path& folder);
};

}  // namespace platform
