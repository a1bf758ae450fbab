#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/WString.h"

namespace kx::framework {

// A generated microphone or loudspeaker.
struct AudioDeviceEntry {
    WBASELIB::WString name;
    double frequency = 440;  // the tone a microphone hears, in Hz
    bool howl = false;       // the microphone hears acoustic feedback
    // A loudspeaker with a file writes what it plays into it (WAV, 48 kHz mono), so that a
    // person can listen to the meeting afterwards.
    WBASELIB::WString file{};
};

// A generated camera. A camera without a path or a name is still listed.
struct CameraEntry {
    int32_t id = 0;
    WBASELIB::WString path;
    WBASELIB::WString name;
    std::vector<WBASELIB::WString> inputs;
};

// The machine's devices as the device profile describes them.
struct DeviceProfile {
    std::vector<AudioDeviceEntry> capture;
    std::vector<AudioDeviceEntry> playback;
    std::vector<CameraEntry> cameras;
    int defaultCapture = -1;  // index of the system's default device, -1 without devices
    int defaultPlayback = -1;

    // One microphone ("Built-in Microphone", 440 Hz), one loudspeaker ("Built-in Speakers"),
    // no camera.
    static DeviceProfile BuiltIn();
};

// What a profile file may make the process hold.
inline constexpr std::size_t kMaxProfileDevices = 64;
inline constexpr std::size_t kMaxProfileNameLength = 255;  // UTF-16 units
inline constexpr std::size_t kMaxProfileFileBytes = 1024 * 1024;

// Reads a profile (JSON, UTF-8). On failure answers nothing and says why in *error.
std::optional<DeviceProfile> ParseDeviceProfile(std::string_view text, std::string* error);

// The devices of the profile file named by the environment variable KX_DEVICE_PROFILE, read
// again on every Read so that editing the file while the client runs plugs and unplugs
// devices. Without the variable or the file the built-in profile holds; a file that cannot be
// used is traced and the last good profile stays.
class DeviceProfileSource {
public:
    DeviceProfile Read();

private:
    std::mutex mutex_;
    std::optional<DeviceProfile> lastGood_;
};

}  // namespace kx::framework
