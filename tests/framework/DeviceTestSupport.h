// What the tests of the generated devices share: a device profile file named by
// KX_DEVICE_PROFILE for the test's lifetime, and the calls a component journaled.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DeviceJournal.h"
#include "kx/KXPtr.h"
#include "support/TempDir.h"

namespace devicetest {

class ProfileFile {
public:
    ProfileFile() { ::setenv("KX_DEVICE_PROFILE", Path().c_str(), 1); }
    explicit ProfileFile(const std::string& text) : ProfileFile() { Write(text); }
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;
    ~ProfileFile() { ::unsetenv("KX_DEVICE_PROFILE"); }

    // Replaces the file's text (a device plugged or unplugged).
    void Write(const std::string& text) const {
        std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
    }
    std::filesystem::path Path() const { return dir_.Path() / "devices.json"; }
    const std::filesystem::path& Folder() const { return dir_.Path(); }

private:
    testsupport::TempDir dir_;
};

template <class Component>
std::vector<std::string> JournalOf(Component* component) {
    auto journal =
        kx::QueryAs<kx::framework::IDeviceJournal>(component, kx::framework::IID_IDeviceJournal);
    return journal ? journal->JournalEntries() : std::vector<std::string>{};
}

}  // namespace devicetest
