// Feeds arbitrary bytes to the device profile reader as the text of a KX_DEVICE_PROFILE file,
// and checks that what it accepts stays inside the bounds a profile may make the process hold.
#include <set>
#include <string_view>

#include "DeviceProfile.h"
#include "FuzzSupport.h"

namespace {

using kx::framework::AudioDeviceEntry;
using kx::framework::DeviceProfile;

// Traps rather than returning, so a broken property stops the fuzzer with the input that broke it.
void Check(bool holds) {
    if (!holds)
        __builtin_trap();
}

void CheckName(const std::u16string& name) {
    Check(name.size() <= kx::framework::kMaxProfileNameLength);
}

void CheckAudio(const std::vector<AudioDeviceEntry>& devices, int defaultIndex) {
    Check(devices.size() <= kx::framework::kMaxProfileDevices);
    // The default index is -1 exactly when the list is empty, and otherwise names one of the
    // listed devices.
    Check(devices.empty() ? defaultIndex == -1
                          : defaultIndex >= 0 && defaultIndex < static_cast<int>(devices.size()));
    for (const AudioDeviceEntry& device : devices) {
        CheckName(device.name);
        // Every accepted frequency must be positive and below 24000.
        Check(device.frequency > 0 && device.frequency < 24000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTraces();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto profile = kx::framework::ParseDeviceProfile(text, &error);
    if (!profile) {
        // A rejected profile must always come with a reason.
        Check(!error.empty());
        return 0;
    }
    CheckAudio(profile->capture, profile->defaultCapture);
    CheckAudio(profile->playback, profile->defaultPlayback);
    Check(profile->cameras.size() <= kx::framework::kMaxProfileDevices);
    std::set<int32_t> ids;
    for (const auto& camera : profile->cameras) {
        // insert returns false in second for an id already seen, so any repeated camera id traps.
        Check(ids.insert(camera.id).second);
        CheckName(camera.path);
        CheckName(camera.name);
        Check(camera.inputs.size() <= kx::framework::kMaxProfileDevices);
        for (const auto& input : camera.inputs)
            CheckName(input);
    }
    return 0;
}
