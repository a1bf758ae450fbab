#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "av/IAudioTest.h"
#include "av/ILocalAVDevice.h"
#include "kx/ILocalStore.h"

namespace uiframework {

class Console;

// The console's side of the machine's microphones, loudspeakers and cameras: lists them, takes
// the device commands of a meeting (/mic, /speaker, /camera, /mute, /unmute, /volume, /video,
// /mictest, /speakertest) and announces devices that are plugged in or pulled out. One exists
// per process, made by the front frame once the devices are enabled.
class ConsoleDevices final : public meetingcore::IAudioDeviceChangeNotify,
                             public meetingcore::IVideoDeviceChangeNotify,
                             public meetingcore::IAudioTestNotify {
public:
    // `store` (may be null) keeps the devices chosen with /mic, /speaker and /camera for the
    // next start, under "User.Default.*", as a settings dialog would.
    ConsoleDevices(Console* console, meetingcore::ILocalAVDevice* device,
                   meetingcore::IAudioTest* audioTest, kx::ILocalStore* store);
    ~ConsoleDevices();
    ConsoleDevices(const ConsoleDevices&) = delete;
    ConsoleDevices& operator=(const ConsoleDevices&) = delete;

    // The process's devices, or none before the front frame enabled them.
    static ConsoleDevices* Current() { return current_.load(); }
    // Handle() on the process's devices, from any thread; false without devices.
    static bool HandleLine(const std::string& line);

    // The device lists with what is in use, the volumes and the mutes.
    std::string ListText();
    // True when `line` is a device command (it has then been answered).
    bool Handle(const std::string& line);

    void OnAudioDeviceChange(const std::vector<WBASELIB::WString>& captureAdded,
                             const std::vector<WBASELIB::WString>& captureRemoved,
                             const std::vector<WBASELIB::WString>& playAdded,
                             const std::vector<WBASELIB::WString>& playRemoved) override;
    void OnVideoDeviceChange(
        const std::vector<meetingcore::LocalVideoInfo::Container>& added,
        const std::vector<meetingcore::LocalVideoInfo::Container>& removed) override;
    void OnPlayFinished() override;
    void OnHowling(int level) override;

private:
    std::string Answer(const std::string& command, const std::string& argument);
    std::string TestFile(const std::string& file);
    void SetTestFile(std::string& file, const std::string& name);
    WBASELIB::WString AudioName(bool capture, int index);
    std::vector<std::string> AudioNames(bool capture);
    // The cameras' descriptions, as many as there are.
    std::vector<kx::VideoDeviceInfo> Cameras();
    std::string Select(const std::string& what, const std::string& argument);
    // Stores the device now chosen by `what` at `index` as the user's default.
    void KeepChoice(const std::string& what, int index);
    std::string Volume(const std::string& argument);
    std::string MicTest(const std::string& argument);
    std::string SpeakerTest(const std::string& argument);

    static std::atomic<ConsoleDevices*> current_;
    // Held while a line is handled on another thread and while the devices go.
    static std::mutex currentMutex_;
    Console* console_;
    meetingcore::ILocalAVDevice* device_;
    meetingcore::IAudioTest* audioTest_;
    kx::ILocalStore* store_;
    std::string micTestFile_;
    std::string speakerTestFile_;
    // The test files are named on the console's thread and told back from the audio test's.
    std::mutex testFilesMutex_;
};

}  // namespace uiframework
