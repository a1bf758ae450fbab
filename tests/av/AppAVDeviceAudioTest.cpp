/*
 * Drives the application's audio device layer against fake audio components and a shared config.
 * It checks how stored capture and play devices are resolved: by index, by a 30-character name
 * prefix, or as the system default. It checks how parameters, volumes and mutes reach the
 * component, the config and the meetings. It checks hot-plug reporting to registered listeners,
 * the behaviour when the product has no audio, and that calls from several threads run one at a
 * time.
 */
#include <string>
#include <thread>
#include <vector>

#include "AVDeviceFixture.h"

namespace {

using avtest::AVDeviceTest;
using meetingcore::AudioParam;
using WString = std::u16string;

class AudioDeviceTest : public AVDeviceTest {
protected:
    // Device names must be set before Start so that the first enumeration sees them; the first
    // product flag is the one whose absence the no-audio test checks.
    void StartWith(std::vector<WString> microphones, std::vector<WString> speakers) {
        factory.audio.captureNames = std::move(microphones);
        factory.audio.playNames = std::move(speakers);
        SetProduct(true, false, false);
        Start();
    }
    // A stored parameter set on the given devices (chosen explicitly: no following the system).
    void Store(int capIndex, WString capName, int playIndex, WString playName, int capVolume = 60,
               int playVolume = 70) {
        AudioParam param = config.CopyAudioParam();
        param.CapDevId = capIndex;
        param.CapName = std::move(capName);
        param.PlayDevId = playIndex;
        param.PlayName = std::move(playName);
        param.CapVolume = capVolume;
        param.PlayVolume = playVolume;
        config.SetAudioParam(param);
        meetingcore::AVDeviceDefaults defaults = config.CopyDeviceDefaults();
        // Both follow-system flags are cleared, so the stored index and name decide the device
        // rather than the system default.
        defaults.CaptureFollowSystem = 0;
        defaults.PlayFollowSystem = 0;
        config.SetDeviceDefaults(defaults);
    }
};

TEST_F(AudioDeviceTest, LongNamesAreKeptAndComparedAsTheirFirstThirtyCharacters) {
    // 39 characters, and 40 with the suffix, so the 30-character cut falls inside the shared part.
    const WString longName = u"Microphone array with a forty-char name";
    ASSERT_EQ(longName.size(), 39u);
    StartWith({u"Line in", longName + u"!"}, {u"Speakers"});

    char16_t buffer[256];
    ASSERT_TRUE(device.GetCapDeviceInfo(1, buffer, 256));
    EXPECT_EQ(WString(buffer), longName.substr(0, 30));

    device.SelectCapDevice(1, 1);
    EXPECT_EQ(config.CopyAudioParam().CapName, longName.substr(0, 30));
    EXPECT_EQ(config.CopyDeviceDefaults().CaptureName, longName.substr(0, 30));
    EXPECT_EQ(config.CopyDeviceDefaults().CaptureFollowSystem, 0);
    // The stored 30 characters still name the device after it moved to another index.
    factory.audio.captureNames = {longName + u"?", u"Line in"};
    device.CheckDeviceChange(false);
    EXPECT_EQ(device.GetCurCapDeviceIndex(), 0);
}

// Resolution order: the stored index if its name still matches, then the stored name anywhere in
// the list, then index 0, and -1 when there are no devices. For example, stored (1, "B") against
// X, A, B gives 2.
TEST_F(AudioDeviceTest, StoredDevicesResolveByNameAfterRenamesAndRemovals) {
    struct Case {
        const char* name;
        std::vector<WString> now;
        int storedIndex;
        WString storedName;
        int expected;
    };
    const std::vector<Case> cases = {
        {"unchanged", {u"A", u"B", u"C"}, 1, u"B", 1},
        {"the index names another device", {u"X", u"A", u"B"}, 1, u"B", 2},
        {"the device is gone", {u"A", u"C"}, 1, u"B", 0},
        {"an index past the list", {u"A"}, 3, u"", 0},
        {"no devices", {}, 1, u"B", -1},
    };
    StartWith({u"A", u"B", u"C"}, {u"A", u"B", u"C"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        factory.audio.captureNames = c.now;
        factory.audio.playNames = c.now;
        // Refreshes the device lists first, so Store and the index lookups see this case's
        // devices.
        device.CheckDeviceChange(false);
        Store(c.storedIndex, c.storedName, c.storedIndex, c.storedName);
        EXPECT_EQ(device.GetCurCapDeviceIndex(), c.expected);
        EXPECT_EQ(device.GetCurPlayDeviceIndex(), c.expected);
    }
}

TEST_F(AudioDeviceTest, ApplyingParametersLeavesPlaybackWhereNothingChanges) {
    StartWith({u"Mic A", u"Mic B"}, {u"Out A", u"Out B"});
    Store(0, u"Mic A", 1, u"Out B");
    factory.audio.playStarts.clear();
    factory.audio.captureStarts.clear();

    AudioParam keep = config.CopyAudioParam();
    // A negative play index keeps the current play device and its stored name.
    keep.PlayDevId = -1;
    device.ApplyAudioParam(keep);
    EXPECT_TRUE(factory.audio.playStarts.empty()) << "a negative index keeps the device";
    EXPECT_EQ(config.CopyAudioParam().PlayDevId, 1);
    EXPECT_EQ(config.CopyAudioParam().PlayName, u"Out B");
    EXPECT_TRUE(factory.audio.captureStarts.empty()) << "the same capture device is not restarted";
    EXPECT_EQ(
        traces.Matching("Start Audio Capture Device Select Same Capture Device. 0 : Mic A .\n")
            .size(),
        1u);

    AudioParam same = config.CopyAudioParam();
    device.ApplyAudioParam(same);
    EXPECT_TRUE(factory.audio.playStarts.empty());
    EXPECT_EQ(
        traces.Matching("Start Audio Play Device - Select Same Play Device. 1 : Out B .\n").size(),
        1u);

    AudioParam other = config.CopyAudioParam();
    other.PlayDevId = 0;
    device.ApplyAudioParam(other);
    EXPECT_EQ(factory.audio.playStarts, std::vector<int>{0});
    EXPECT_EQ(config.CopyAudioParam().PlayName, u"Out A");

    AudioParam missing = config.CopyAudioParam();
    // Index 5 is past the two-entry list, so nothing starts and the stored name stays "Out A" from
    // the step before.
    missing.PlayDevId = 5;
    device.ApplyAudioParam(missing);
    EXPECT_EQ(factory.audio.playStarts, std::vector<int>{0});
    EXPECT_EQ(traces.Matching("Start Audio Play Device - Not Find. 5 : Out A .\n").size(), 1u);
}

// Capture volume 0 mutes capture only and reports capture disabled; the stored volumes keep their
// last values (45, 70). The applied and stored encoder comes out as 6 rather than the requested 9.
TEST_F(AudioDeviceTest, ZeroCaptureVolumeMutesAndKeepsTheVolumeLastUsed) {
    StartWith({u"Mic"}, {u"Out"});
    Store(0, u"Mic", 0, u"Out", 45, 70);

    AudioParam silent = config.CopyAudioParam();
    silent.CapVolume = 0;
    silent.EncoderID = 9;
    device.ApplyAudioParam(silent);

    EXPECT_TRUE(factory.audio.captureMute);
    EXPECT_FALSE(factory.audio.playMute);
    EXPECT_FALSE(device.GetEnableCapDevice());
    EXPECT_EQ(factory.audio.captureVolume, 0);
    const AudioParam stored = config.CopyAudioParam();
    EXPECT_EQ(stored.CapVolume, 45);
    EXPECT_EQ(stored.PlayVolume, 70);
    EXPECT_EQ(factory.audio.options.at(kx::kAudioOptionEncoder), 6);
    EXPECT_EQ(stored.EncoderID, 6);
    // Exactly one record reaches the meetings, and it equals what the config stored, not the
    // parameter passed in.
    ASSERT_EQ(meeting.audioParams.size(), 1u) << "the meetings hear the stored record";
    EXPECT_EQ(meeting.audioParams[0], stored);
}

TEST_F(AudioDeviceTest, ParametersReachTheComponentAsOptions) {
    StartWith({u"Mic"}, {u"Out"});
    AudioParam param = config.CopyAudioParam();
    param.AEC = 1;
    param.ANS = 2;
    param.VAD = 3;
    param.AGC = 4;
    param.EncoderID = 7;
    param.CapVolumeAutoAdjust = 5;
    param.AudioEngine = 2;
    param.CapInput = 3;
    param.CapVolume = 10;
    param.PlayVolume = 20;
    device.ApplyAudioParam(param);
    // The map holds exactly these six entries, so no other audio option is set. Engine, input and
    // play volume go through their own setters instead.
    EXPECT_EQ(
        factory.audio.options,
        (std::map<int, int32_t>{{4097, 1}, {4098, 2}, {4099, 3}, {4100, 4}, {4102, 7}, {4103, 5}}));
    EXPECT_EQ(factory.audio.engine, 2);
    EXPECT_EQ(factory.audio.captureInput, 3);
    EXPECT_EQ(factory.audio.playVolume, 20);
    // The whole trace line is matched, including its embedded newlines and tabs, and an fec value
    // of 0 that was never set.
    EXPECT_EQ(traces
                  .Matching("ApplyRemoteAudioParam:capIndex=0, capName=Mic, playIndex=0, "
                            "playName=Out, capVolume=10, playVolume=20, \n \t\t    "
                            "is_auto_adjust=0, is_cap_volume_auto_adjust=5, encoder_id=7,\n "
                            "            aec=1, ans=2, fec=0, agc=4, vad=3, audio_engine=2 \n")
                  .size(),
              1u);
}

TEST_F(AudioDeviceTest, DevicesFollowTheSystemDefaultUntilChosen) {
    StartWith({u"Mic A", u"Mic B"}, {u"Out"});
    factory.audio.captureStarts.clear();
    // The second argument 0 means not chosen explicitly, so capture starts on the system default;
    // 1 starts index 1. Each call reaches the meetings with index 1.
    EXPECT_TRUE(device.SelectCapDevice(1, 0));
    EXPECT_EQ(factory.audio.captureStarts, std::vector<int>{kx::kSystemDefaultAudioDevice});
    EXPECT_TRUE(device.SelectCapDevice(1, 1));
    EXPECT_EQ(factory.audio.captureStarts.back(), 1);
    EXPECT_EQ(meeting.captureSelections, (std::vector<int>{1, 1}));
    EXPECT_EQ(traces
                  .Matching("LocalAudioDevice::StartCapture Start Audio Capture Device 1 "
                            "Successed.\n")
                  .size(),
              1u);
}

// Keeps each notification as four lists in call order: capture added, capture removed, play added,
// play removed.
class AudioChangeLog final : public meetingcore::IAudioDeviceChangeNotify {
public:
    void OnAudioDeviceChange(const std::vector<WString>& captureAdded,
                             const std::vector<WString>& captureRemoved,
                             const std::vector<WString>& playAdded,
                             const std::vector<WString>& playRemoved) override {
        calls.push_back({captureAdded, captureRemoved, playAdded, playRemoved});
    }
    std::vector<std::array<std::vector<WString>, 4>> calls;
};

TEST_F(AudioDeviceTest, HotPluggedDevicesAreReportedAndTheChosenOneIsTakenBack) {
    StartWith({u"Built-in", u"Headset"}, {u"Speakers"});
    // Choosing explicitly stores "Headset", which is what lets it be restarted when it returns at
    // another index.
    device.SelectCapDevice(1, 1);  // the user's choice: the headset
    AudioChangeLog log;
    device.AddAudioDeviceChangeNotify(&log);

    factory.audio.captureNames = {u"Built-in"};
    EXPECT_TRUE(device.CheckDeviceChange(false));
    factory.audio.captureNames = {u"Built-in", u"USB mic", u"Headset"};
    factory.audio.playNames = {u"Speakers", u"Headset out"};
    factory.audio.captureStarts.clear();
    EXPECT_TRUE(device.CheckDeviceChange(false));
    // A check with no list changes returns false and notifies nobody.
    EXPECT_FALSE(device.CheckDeviceChange(false)) << "nothing changed since";

    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0][1], std::vector<WString>{u"Headset"});
    // The expected added list does not follow the device list's order (Built-in, USB mic,
    // Headset).
    EXPECT_EQ(log.calls[1][0], (std::vector<WString>{u"Headset", u"USB mic"}));
    EXPECT_EQ(log.calls[1][2], std::vector<WString>{u"Headset out"});
    EXPECT_EQ(factory.audio.captureStarts, std::vector<int>{2}) << "the headset, at its new index";
    EXPECT_EQ(traces.Matching("Remove Audio Cap Devices:Headset.\n").size(), 1u);
    EXPECT_EQ(traces.Matching("Add Audio Play Devices:Headset out.\n").size(), 1u);

    device.RemoveAudioDeviceChangeNotify(&log);
    factory.audio.captureNames = {u"Built-in"};
    // After removal the change is still detected (true), but the log gets no third call.
    EXPECT_TRUE(device.CheckDeviceChange(false));
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(AudioDeviceTest, VolumesAndMutesGoToTheComponentAndTheMeetings) {
    StartWith({u"Mic"}, {u"Out"});
    Store(0, u"Mic", 0, u"Out", 30, 40);

    // Disabling play mutes it and sets its volume to 0; enabling it restores the stored 40.
    device.SetEnablePlayDevice(false);
    EXPECT_TRUE(factory.audio.playMute);
    EXPECT_EQ(factory.audio.playVolume, 0);
    device.SetEnablePlayDevice(true);
    EXPECT_FALSE(factory.audio.playMute);
    EXPECT_EQ(factory.audio.playVolume, 40);

    factory.audio.captureVolume = 55;
    int volume = 0;
    // Reading a volume takes the component's value and writes it into the config. Only the capture
    // read is also sent to the meetings.
    device.GetCapVolume(&volume);
    EXPECT_EQ(volume, 55);
    EXPECT_EQ(config.CopyAudioParam().CapVolume, 55);
    factory.audio.playVolume = 66;
    device.GetPlayVolume(&volume);
    EXPECT_EQ(config.CopyAudioParam().PlayVolume, 66);
    EXPECT_EQ(meeting.captureVolumes, std::vector<int>{55});
    EXPECT_TRUE(meeting.playVolumes.empty()) << "a read play volume is not mirrored";

    device.SetPlaySoftMute(true);
    EXPECT_TRUE(factory.audio.softMute);
    // A soft mute also makes the play device report as disabled.
    EXPECT_FALSE(device.GetEnablePlayDevice());
}

TEST_F(AVDeviceTest, WithoutAudioNothingIsMadeAndEveryAnswerIsEmpty) {
    // With all product flags off, PreInit fails before creating an audio component. Every query
    // then returns its empty value: 0, -1, false, nullptr, or -2 for EnumExtraDevices.
    SetProduct(false, false, false);
    EXPECT_EQ(device.PreInit(), kx::KX_E_FAIL);
    EXPECT_EQ(factory.audioCreations, 0);
    EXPECT_EQ(device.GetCapDeviceCount(), 0);
    EXPECT_EQ(device.GetCurCapDeviceIndex(), -1);
    EXPECT_FALSE(device.GetEnableCapDevice());
    EXPECT_FALSE(device.SelectPlayDevice(0, 1));
    EXPECT_EQ(device.GetAudioComponent(), nullptr);
    EXPECT_EQ(device.EnumExtraDevices(nullptr, nullptr), -2);
    EXPECT_EQ(traces.Matching("meetingcore::AppAVDevice::SelectPlayDevice()\n").size(), 1u);
}

// The shell's timers, the meetings' threads and the console call the device at once: every
// operation runs whole under the device's lock (a data race here shows under ThreadSanitizer).
TEST_F(AudioDeviceTest, OperationsFromSeveralThreadsRunOneAtATime) {
    StartWith({u"Built-in", u"Headset"}, {u"Speakers"});
    constexpr int kRounds = 200;
    // Alternates the explicit choice between index 0 and 1 while the watcher re-enumerates at the
    // same time. The names never change, so "Headset" must always resolve to index 1.
    std::thread chooser([&] {
        char16_t name[256];
        for (int i = 0; i < kRounds; ++i) {
            device.SelectCapDevice(i % 2, 1);
            device.SetCapVolume(i % 100);
            // A stored name found at another index: the device looks it up in its list.
            Store(0, u"Headset", 0, u"Speakers");
            const int index = device.GetCurCapDeviceIndex();
            EXPECT_EQ(index, 1);
            device.GetCapDeviceInfo(index, name, 256);
        }
    });
    std::thread watcher([&] {
        for (int i = 0; i < kRounds; ++i) {
            device.CheckDeviceChange(false);
        }
    });
    chooser.join();
    watcher.join();
    // Every selection and volume change reaches the meetings once, so neither thread's work was
    // lost.
    EXPECT_EQ(meeting.captureSelections.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(meeting.captureVolumes.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(device.GetCurCapDeviceIndex(), 1);
}

}  // namespace
