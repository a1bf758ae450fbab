/*
 * Declares the audio test object, with its pump message ids, the WAV header size and the file
 * state shared between the test calls and the capture thread.
 */
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

#include "av/IAudioTest.h"
#include "core/IAppConfig.h"
#include "core/PumpHandler.h"
#include "kx/IAudioComponent.h"
#include "kx/MsgHandler.h"

namespace meetingcore {

// Runs the audio tests on the audio component. Captured data and device events arrive on the
// component's threads: data is written to the test file there, events become pump messages
// (1012 play finished, 1015 howling) handled on the pump's thread.
class AudioTestImpl final : public IAudioTest,
                            public kx::IAudioDataSink,
                            public kx::IAudioDeviceCallback,
                            public commonutil::IMsgHandler {
public:
    static constexpr uint32_t kMsgPlayFinished = 1012;
    static constexpr uint32_t kMsgHowling = 1015;
    // This is a PCM WAV header: the RIFF, fmt and data chunk headers together. It is written as
    // zeros when the test starts and filled in at close.
    static constexpr size_t kWaveHeaderSize = 44;

    explicit AudioTestImpl(IAppConfig* config) : config_(config) {}
    AudioTestImpl(const AudioTestImpl&) = delete;
    AudioTestImpl& operator=(const AudioTestImpl&) = delete;
    ~AudioTestImpl() override;

    void SetPumpHandler(PumpHandler* pump);
    void SetAudioComponent(kx::IAudioComponent* component);

    void SetNotify(IAudioTestNotify* notify) override { notify_ = notify; }
    bool StartMicTest(int captureIndex, const char16_t* fileName) override;
    void StopMicTest() override;
    bool StartSpeakerTest(const char16_t* fileName, int captureIndex, int playIndex) override;
    void StopSpeakerTest(int id) override;
    void EnableHowlDetect(bool enable) override;
    bool IsMicTesting() const override { return recording_; }
    bool IsSpeakerTesting() const override { return playing_; }

    void OnAudioData(const uint8_t* data, uint32_t size) override;
    void OnAudioDeviceEvent(int event, int value) override;
    void OnHowling(int level) override;
    bool HandleProcess(commonutil::Message* msg) override;

private:
    int DeviceOf(bool capture, int index) const;
    void CloseFile();

    IAppConfig* config_;
    PumpHandler* pump_ = nullptr;
    kx::IAudioComponent* component_ = nullptr;
    IAudioTestNotify* notify_ = nullptr;
    // Guards file_ and dataBytes_, which OnAudioData writes on the capture thread while the test's
    // start and stop open and close the file.
    std::mutex fileMutex_;
    std::FILE* file_ = nullptr;
    uint32_t dataBytes_ = 0;
    // Filled in by GetCaptureFormat when a microphone test starts, and copied into the header when
    // the file closes.
    kx::AudioWaveFormat format_;
    // These are atomic, so IsMicTesting and IsSpeakerTesting read them without taking the file
    // lock.
    std::atomic<bool> recording_{false};
    std::atomic<bool> playing_{false};
    // On from construction, so howling is posted until EnableHowlDetect turns it off.
    std::atomic<bool> howlDetect_{true};
};

}  // namespace meetingcore
