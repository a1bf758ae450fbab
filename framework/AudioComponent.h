#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "DeviceJournal.h"
#include "DeviceProfile.h"
#include "ListenerSet.h"
#include "PacedThread.h"
#include "RefCounted.h"
#include "kx/IAudioComponent.h"
#include "kx/IMediaProcessor.h"
#include "kx/IStreamComponents.h"

namespace kx::framework {

// The generated microphones and loudspeakers of the device profile. While capture runs a
// thread hands 20 ms blocks of the capturing microphone's tone to the data sinks at real-time
// pace; a microphone that howls raises a howling alarm about once a second; files are played
// on a thread of their own. Every call is recorded in the journal.
//
// While a loudspeaker plays (StartPlay to StopPlay), a playback thread takes 20 ms of every
// play source each 20 ms, hands each source's block to the play sinks with its id, and mixes
// the blocks into what the loudspeaker plays. The generated loudspeaker has no hardware: the
// mix is what it plays. Play mute and soft mute silence the mix only: the sinks still see what
// was received (a recording of the meeting keeps the other people when the loudspeaker is
// muted), and the volume scales the mix only.
//
// Recording and live push tap the sound (IAudioStreamTap): every 20 ms tick hands each play
// source's block to the source sinks and the meeting's mix (the microphone's captured sound,
// every play source and the sound mixed into playback, before volume and mutes) to the mix
// sinks. The loudspeaker's thread makes the ticks while it plays; otherwise a tap clock of its
// own makes them while any tap sink is there, so a meeting records without a loudspeaker. Only
// one of the two ticks at a time: the mix sinks get one block per 20 ms.
class AudioComponent final
    : public RefCounted<IAudioComponent, IDeviceJournal, IAudioPlaySources, IAudioStreamTap> {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kBlockSamples = kSampleRate / 50;  // 20 ms
    static constexpr int kBlockBytes = kBlockSamples * 2;
    static constexpr int kBlocksPerHowl = 50;  // about once a second
    // What a play source holds at most; older samples are dropped for newer ones.
    static constexpr std::size_t kMaxQueuedSamples = kSampleRate / 2;  // 500 ms
    static constexpr std::size_t kMaxPlaySources = 256;
    // The captured sound waiting for the mix; beyond it the oldest goes.
    static constexpr std::size_t kMaxMicrophoneSamples = 5 * kBlockSamples;  // 100 ms

    // What the loudspeaker played so far (the mix of the play sources).
    struct PlayedMix {
        uint64_t blocks = 0;      // 20 ms blocks played
        int32_t lastPeak = 0;     // peak of the last block, 0-32767
        uint64_t loudBlocks = 0;  // blocks that were not silent
    };

    explicit AudioComponent(std::shared_ptr<DeviceProfileSource> profiles);

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int GetCaptureDeviceCount() override;
    int GetPlayDeviceCount() override;
    int GetCaptureDeviceName(int index, char16_t* name, int length) override;
    int GetPlayDeviceName(int index, char16_t* name, int length) override;
    int StartCapture(int index) override;
    int StopCapture() override;
    int StartPlay(int index) override;
    int StopPlay() override;
    int SetCaptureMute(bool mute) override;
    int SetPlayMute(bool mute) override;
    int SetPlaySoftMute(bool mute) override;
    int GetCaptureMute(bool* mute) override;
    int GetPlayMute(bool* mute) override;
    int SetCaptureVolume(int volume) override;
    int GetCaptureVolume(int* volume) override;
    int SetPlayVolume(int volume) override;
    int GetPlayVolume(int* volume) override;
    int SetCaptureInput(int input) override;
    int SelectAudioEngine(int engine) override;
    int SetOption(int id, const void* value, int size) override;
    int StopAll() override;
    int CaptureQuery(int a, int b, int c) override;
    int PlayQuery(int a, int b, int c) override;
    int Call(int a, int b, int c, int d) override;
    int GetCaptureFormat(AudioWaveFormat* format) override;
    int AddDataSink(IAudioDataSink* sink) override;
    int RemoveDataSink(IAudioDataSink* sink) override;
    int SetDeviceCallback(IAudioDeviceCallback* callback) override;
    int PlayFile(const char* path) override;
    int StopPlayFile(int id) override;

    std::vector<std::string> JournalEntries() override { return journal_.Entries(); }

    int CreatePlaySource(uint32_t* sourceId) override;
    int RemovePlaySource(uint32_t sourceId) override;
    int WritePlaySource(uint32_t sourceId, const int16_t* samples, uint32_t count) override;
    int AddPlaySink(IAudioPlaySink* sink) override;
    int RemovePlaySink(IAudioPlaySink* sink) override;

    int AddMixSink(IAudioSourceSink* sink) override;
    int RemoveMixSink(IAudioSourceSink* sink) override;
    int AddSourceSink(IAudioSourceSink* sink) override;
    int RemoveSourceSink(IAudioSourceSink* sink) override;
    int MixIntoPlayback(const uint8_t* data, uint32_t size) override;

    PlayedMix Played();
    // The loudest peak played since the previous call.
    int32_t TakeLoudestPeak();

private:
    ~AudioComponent() override;

    // The device at `index` (or the default one for kSystemDefaultAudioDevice) of a list.
    static const AudioDeviceEntry* Find(const std::vector<AudioDeviceEntry>& devices,
                                        int defaultIndex, int index);
    static int CopyName(const AudioDeviceEntry* device, char16_t* name, int length);
    void CaptureLoop(PacedThread& thread, const AudioDeviceEntry& device);
    void PlayFileLoop(PacedThread& thread, int id, PacedThread::Clock::duration length);
    void Deliver(const int16_t* block);
    // The loudspeaker's clock; with a file, what it plays is written there too.
    void PlayLoop(PacedThread& thread, const std::string& file);
    // Mixes one block of the play sources; what the loudspeaker plays (volume and mutes applied).
    std::array<int16_t, kBlockSamples> PlayBlock();
    // One tick: takes a block of every play source and of the sound mixed into playback, hands
    // them to the play and tap sinks; answers their sum (what is played, before the volume).
    std::array<int32_t, kBlockSamples> Tick();
    // Ticks while the loudspeaker does not.
    void TapClockLoop(PacedThread& thread);
    // Runs the tap clock while a tap sink is there, stops it when none is.
    void UpdateTapClock();

    const std::shared_ptr<DeviceProfileSource> profiles_;
    Journal journal_;
    ListenerSet<IAudioDataSink> sinks_;
    ListenerSet<IAudioDeviceCallback> callback_;

    // Read by the capture thread on every block.
    std::atomic<bool> captureMute_{false};
    std::atomic<int> captureVolume_{100};

    std::mutex mutex_;  // the settings below
    bool playMute_ = false;
    bool playSoftMute_ = false;
    int playVolume_ = 100;
    int captureInput_ = 0;
    int engine_ = 0;
    int playingDevice_ = -1;  // the index StartPlay was given, -1 when stopped
    std::map<int, int> options_;
    int lastPlayFileId_ = 0;
    int playFileId_ = 0;  // the file playing now, 0 for none

    std::mutex sourcesMutex_;  // the play sources and the played mix
    std::map<uint32_t, std::deque<int16_t>> sources_;
    uint32_t lastSourceId_ = 0;
    PlayedMix played_;
    int32_t loudestPeak_ = 0;
    ListenerSet<IAudioPlaySink> playSinks_;

    ListenerSet<IAudioSourceSink> mixSinks_;
    ListenerSet<IAudioSourceSink> sourceSinks_;
    std::mutex tapMutex_;              // the two queues below
    std::deque<int16_t> microphone_;   // captured, not yet mixed (kept while a mix sink is there)
    std::deque<int16_t> mixedIn_;      // MixIntoPlayback's sound, not yet played
    std::atomic<bool> speakerTicks_{false};  // the loudspeaker's thread makes the ticks
    std::mutex tapClockMutex_;
    bool tapClockRunning_ = false;
    ThreadSlot tapClock_;

    ThreadSlot capture_;
    ThreadSlot filePlayback_;
    ThreadSlot playback_;
};

}  // namespace kx::framework
