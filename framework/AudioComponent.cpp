/*
 * Plays the audio devices from the profile source without real hardware. The capture thread makes
 * a sine tone in 20 ms blocks and hands it to data sinks; it also queues it for the meeting mix.
 * Each 20 ms, either the loudspeaker thread through PlayBlock or, without it, the tap clock calls
 * Tick. Tick drains play sources, mixed-in bytes and microphone samples, then feeds the play,
 * source and mix sinks. File playback only waits out a WAV file's length and then raises the end
 * event. The lock mutex_ guards settings and file ids, sourcesMutex_ guards sources and play
 * counters, and tapMutex_ guards the microphone and mixed-in queues. The journal records calls.
 */
#include "AudioComponent.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "PcmQueue.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "media/SineTone.h"
#include "media/WavFile.h"

namespace kx::framework {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;
// Bounds how many distinct option ids options_ holds; at 256 a new id is refused, while a stored
// one can still be overwritten.
constexpr int kMaxOptions = 256;

// Volumes are percentages: 0 and 100 pass, -1 and 101 fail.
bool ValidVolume(int volume) {
    return volume >= 0 && volume <= 100;
}

}  // namespace

AudioComponent::AudioComponent(std::shared_ptr<DeviceProfileSource> profiles)
    : profiles_(std::move(profiles)) {}

// The tap clock stops first so that it no longer calls Tick, then the capture, file and
// loudspeaker threads, whose loops all use this object's members.
AudioComponent::~AudioComponent() {
    tapClock_.Stop();
    capture_.Stop();
    filePlayback_.Stop();
    playback_.Stop();
}

// The play-sources and stream-tap interfaces are answered here, each refusing a null out with
// KX_E_POINTER; the component and journal interfaces go through OfferBoth.
KXRESULT AudioComponent::QueryInterface(const Guid& iid, void** out) {
    if (iid == IID_IAudioPlaySources) {
        if (!out)
            return KX_E_POINTER;
        return Give<IAudioPlaySources>(this, out);
    }
    if (iid == IID_IAudioStreamTap) {
        if (!out)
            return KX_E_POINTER;
        return Give<IAudioStreamTap>(this, out);
    }
    return OfferBoth<IAudioComponent, IDeviceJournal>(IID_IAudioComponent, IID_IDeviceJournal, iid,
                                                      out);
}

// kSystemDefaultAudioDevice is first replaced by the profile's default index; that index and any
// other then get the same bounds check, so a default outside the list also yields null.
const AudioDeviceEntry* AudioComponent::Find(const std::vector<AudioDeviceEntry>& devices,
                                             int defaultIndex, int index) {
    if (index == kSystemDefaultAudioDevice)
        index = defaultIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
        return nullptr;
    return &devices[index];
}

// Copies at most length - 1 units and terminates: a 10-unit name into length 4 gives 3 units and a
// 0. The buffer is emptied before the device check, so a missing device still leaves an empty
// string with kFailed.
int AudioComponent::CopyName(const AudioDeviceEntry* device, char16_t* name, int length) {
    if (!name || length <= 0)
        return kFailed;
    name[0] = 0;
    if (!device)
        return kFailed;
    const std::size_t count = std::min<std::size_t>(device->name.size(), length - 1);
    std::memcpy(name, device->name.data(), count * sizeof(char16_t));
    name[count] = 0;
    return kOk;
}

int AudioComponent::GetCaptureDeviceCount() {
    journal_.Record("GetCaptureDeviceCount()");
    return static_cast<int>(profiles_->Read().capture.size());
}

int AudioComponent::GetPlayDeviceCount() {
    journal_.Record("GetPlayDeviceCount()");
    return static_cast<int>(profiles_->Read().playback.size());
}

int AudioComponent::GetCaptureDeviceName(int index, char16_t* name, int length) {
    journal_.Record("GetCaptureDeviceName(%d,%d)", index, length);
    // One reading of the profile serves both the list and its default index, so the two cannot
    // come from different readings.
    const DeviceProfile profile = profiles_->Read();
    return CopyName(Find(profile.capture, profile.defaultCapture, index), name, length);
}

int AudioComponent::GetPlayDeviceName(int index, char16_t* name, int length) {
    journal_.Record("GetPlayDeviceName(%d,%d)", index, length);
    const DeviceProfile profile = profiles_->Read();
    return CopyName(Find(profile.playback, profile.defaultPlayback, index), name, length);
}

int AudioComponent::StartCapture(int index) {
    journal_.Record("StartCapture(%d)", index);
    const DeviceProfile profile = profiles_->Read();
    const AudioDeviceEntry* device = Find(profile.capture, profile.defaultCapture, index);
    if (!device) {
        KX_TRACE("AudioComponent::StartCapture no capture device %d.\n", index);
        return kFailed;
    }
    // The device entry is copied into the lambda, so the thread keeps it after the local profile
    // is gone.
    capture_.Start(
        [this, microphone = *device](PacedThread& thread) { CaptureLoop(thread, microphone); });
    return kOk;
}

int AudioComponent::StopCapture() {
    journal_.Record("StopCapture()");
    capture_.Stop();
    std::lock_guard lock(tapMutex_);
    // Dropping queued microphone samples keeps the next meeting mix from carrying sound from
    // before the stop.
    microphone_.clear();
    return kOk;
}

int AudioComponent::StartPlay(int index) {
    journal_.Record("StartPlay(%d)", index);
    const DeviceProfile profile = profiles_->Read();
    const AudioDeviceEntry* device = Find(profile.playback, profile.defaultPlayback, index);
    if (!device) {
        KX_TRACE("AudioComponent::StartPlay no play device %d.\n", index);
        return kFailed;
    }
    {
        std::lock_guard lock(mutex_);
        // The index is stored as given, so kSystemDefaultAudioDevice stays as such rather than the
        // index it resolved to.
        playingDevice_ = index;
    }
    // From the next tick on the loudspeaker's thread makes the ticks, the tap clock none.
    speakerTicks_ = true;
    // An empty file name means the loudspeaker writes no WAV file; the name is converted to UTF-8
    // for the writer.
    playback_.Start([this, file = WBASELIB::ToUtf8(device->file)](PacedThread& thread) {
        PlayLoop(thread, file);
    });
    return kOk;
}

int AudioComponent::StopPlay() {
    journal_.Record("StopPlay()");
    playback_.Stop();
    // With the loudspeaker stopped, the tap clock calls Tick again, if it runs.
    speakerTicks_ = false;
    std::lock_guard lock(mutex_);
    playingDevice_ = -1;
    return kOk;
}

int AudioComponent::SetCaptureMute(bool mute) {
    journal_.Record("SetCaptureMute(%d)", mute);
    // Stored without mutex_; the capture loop reads it at each block.
    captureMute_ = mute;
    return kOk;
}

int AudioComponent::SetPlayMute(bool mute) {
    journal_.Record("SetPlayMute(%d)", mute);
    std::lock_guard lock(mutex_);
    playMute_ = mute;
    return kOk;
}

int AudioComponent::SetPlaySoftMute(bool mute) {
    journal_.Record("SetPlaySoftMute(%d)", mute);
    std::lock_guard lock(mutex_);
    // PlayBlock treats this like SetPlayMute, but it is kept apart from playMute_, which
    // GetPlayMute reports.
    playSoftMute_ = mute;
    return kOk;
}

int AudioComponent::GetCaptureMute(bool* mute) {
    journal_.Record("GetCaptureMute()");
    if (!mute)
        return kFailed;
    *mute = captureMute_;
    return kOk;
}

int AudioComponent::GetPlayMute(bool* mute) {
    journal_.Record("GetPlayMute()");
    if (!mute)
        return kFailed;
    std::lock_guard lock(mutex_);
    *mute = playMute_;
    return kOk;
}

int AudioComponent::SetCaptureVolume(int volume) {
    journal_.Record("SetCaptureVolume(%d)", volume);
    if (!ValidVolume(volume))
        return kFailed;
    captureVolume_ = volume;
    return kOk;
}

int AudioComponent::GetCaptureVolume(int* volume) {
    journal_.Record("GetCaptureVolume()");
    if (!volume)
        return kFailed;
    *volume = captureVolume_;
    return kOk;
}

int AudioComponent::SetPlayVolume(int volume) {
    journal_.Record("SetPlayVolume(%d)", volume);
    if (!ValidVolume(volume))
        return kFailed;
    std::lock_guard lock(mutex_);
    playVolume_ = volume;
    return kOk;
}

int AudioComponent::GetPlayVolume(int* volume) {
    journal_.Record("GetPlayVolume()");
    if (!volume)
        return kFailed;
    std::lock_guard lock(mutex_);
    *volume = playVolume_;
    return kOk;
}

int AudioComponent::SetCaptureInput(int input) {
    journal_.Record("SetCaptureInput(%d)", input);
    std::lock_guard lock(mutex_);
    captureInput_ = input;
    return kOk;
}

int AudioComponent::SelectAudioEngine(int engine) {
    journal_.Record("SelectAudioEngine(%d)", engine);
    std::lock_guard lock(mutex_);
    engine_ = engine;
    return kOk;
}

int AudioComponent::SetOption(int id, const void* value, int size) {
    // Only 4-byte values are taken; memcpy reads the int32 from a pointer that need not be
    // aligned.
    if (!value || size != static_cast<int>(sizeof(int32_t))) {
        journal_.Record("SetOption(%d,size %d)", id, size);
        return kFailed;
    }
    int32_t number = 0;
    std::memcpy(&number, value, sizeof number);
    journal_.Record("SetOption(%d,%d)", id, number);
    std::lock_guard lock(mutex_);
    // Any id may be set, but the component keeps only so many different ones.
    if (options_.size() >= kMaxOptions && !options_.contains(id))
        return kFailed;
    options_[id] = number;
    return kOk;
}

// Stops the capture, file and loudspeaker threads, but neither the tap clock, which keeps ticking
// while mix or source sinks remain, nor the play sources and their queues.
int AudioComponent::StopAll() {
    journal_.Record("StopAll()");
    capture_.Stop();
    filePlayback_.Stop();
    playback_.Stop();
    speakerTicks_ = false;
    {
        std::lock_guard lock(tapMutex_);
        microphone_.clear();
    }
    std::lock_guard lock(mutex_);
    playingDevice_ = -1;
    // With no file playing, StopPlayFile answers kFailed for any nonzero id.
    playFileId_ = 0;
    return kOk;
}

// These three calls are only journaled and always answer kOk.
int AudioComponent::CaptureQuery(int a, int b, int c) {
    journal_.Record("CaptureQuery(%d,%d,%d)", a, b, c);
    return kOk;
}

int AudioComponent::PlayQuery(int a, int b, int c) {
    journal_.Record("PlayQuery(%d,%d,%d)", a, b, c);
    return kOk;
}

int AudioComponent::Call(int a, int b, int c, int d) {
    journal_.Record("Call(%d,%d,%d,%d)", a, b, c, d);
    return kOk;
}

int AudioComponent::GetCaptureFormat(AudioWaveFormat* format) {
    journal_.Record("GetCaptureFormat()");
    if (!format)
        return kFailed;
    *format = AudioWaveFormat{};
    return kOk;
}

int AudioComponent::AddDataSink(IAudioDataSink* sink) {
    journal_.Record("AddDataSink()");
    return sinks_.Add(sink) ? kOk : kFailed;
}

int AudioComponent::RemoveDataSink(IAudioDataSink* sink) {
    journal_.Record("RemoveDataSink()");
    return sinks_.Remove(sink) ? kOk : kFailed;
}

int AudioComponent::SetDeviceCallback(IAudioDeviceCallback* callback) {
    journal_.Record("SetDeviceCallback(%s)", callback ? "set" : "none");
    callback_.Replace(callback);
    return kOk;
}

// The WAV file is read only for its duration; its samples reach no sink. A file that cannot be
// read leaves any current file playback running. On success the answer is the new id, counting
// from 1, not kOk.
int AudioComponent::PlayFile(const char* path) {
    journal_.Record("PlayFile(%s)", path ? path : "");
    if (!path || !*path)
        return kFailed;
    std::string error;
    const std::optional<media::WavAudio> audio = media::ReadWavFile(path, &error);
    if (!audio) {
        KX_TRACE("AudioComponent::PlayFile %s cannot be played: %s.\n", path, error.c_str());
        return kFailed;
    }
    // The previous file's thread is stopped before its id is replaced; a loop stopped early raises
    // no end event.
    filePlayback_.Stop();
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++lastPlayFileId_;
        playFileId_ = id;
    }
    filePlayback_.Start([this, id, length = audio->Duration()](PacedThread& thread) {
        PlayFileLoop(thread, id, length);
    });
    return id;
}

// Id 0 stops whatever file plays; an id other than the current one fails and stops nothing.
int AudioComponent::StopPlayFile(int id) {
    journal_.Record("StopPlayFile(%d)", id);
    {
        std::lock_guard lock(mutex_);
        if (id != 0 && id != playFileId_)
            return kFailed;
        playFileId_ = 0;
    }
    filePlayback_.Stop();
    return kOk;
}

void AudioComponent::CaptureLoop(PacedThread& thread, const AudioDeviceEntry& device) {
    media::SineTone tone(device.frequency, kSampleRate);
    std::array<int16_t, kBlockSamples> block{};
    const auto start = PacedThread::Clock::now();
    constexpr auto kBlockTime = std::chrono::milliseconds(20);
    for (int64_t number = 1;; ++number) {
        // Each block is handed over when its 20 ms have passed, counted from the start, so
        // late wake-ups do not add up.
        if (!thread.SleepUntil(start + number * kBlockTime))
            return;
        const bool mute = captureMute_;
        if (mute) {
            // The silent block still moves the tone on by a block through Skip.
            block.fill(0);
            tone.Skip(block.size());
        } else {
            // The scale is volume / 100 × 0.5, so full volume plays at half scale and volume 60
            // gives 0.3.
            tone.Fill(block, captureVolume_ / 100.0 * 0.5);
        }
        Deliver(block.data());
        // Howling is reported every kBlocksPerHowl blocks, only for devices marked howl and only
        // while unmuted, with the capture volume at that moment.
        if (device.howl && !mute && number % kBlocksPerHowl == 0) {
            const int level = captureVolume_;
            callback_.ForEach(
                [level](IAudioDeviceCallback* callback) { callback->OnHowling(level); });
        }
    }
}

void AudioComponent::Deliver(const int16_t* block) {
    // Microphone samples are queued for Tick's meeting mix only while a mix sink exists, limited
    // to kMaxMicrophoneSamples; data sinks get the raw 16-bit block as kBlockBytes bytes.
    if (!mixSinks_.Empty()) {
        std::lock_guard lock(tapMutex_);
        AppendBounded(microphone_, block, kBlockSamples, kMaxMicrophoneSamples);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    sinks_.ForEach([bytes](IAudioDataSink* sink) { sink->OnAudioData(bytes, kBlockBytes); });
}

void AudioComponent::PlayFileLoop(PacedThread& thread, int id,
                                  PacedThread::Clock::duration length) {
    if (!thread.SleepUntil(PacedThread::Clock::now() + length))
        return;  // stopped early: no end event
    {
        std::lock_guard lock(mutex_);
        // The id is cleared only if it still names this run, so a newer PlayFile's id survives.
        // The end event is raised after the lock is released.
        if (playFileId_ == id)
            playFileId_ = 0;
    }
    callback_.ForEach([id](IAudioDeviceCallback* callback) {
        callback->OnAudioDeviceEvent(kAudioEventPlayFileEnd, id);
    });
}

int AudioComponent::CreatePlaySource(uint32_t* sourceId) {
    if (!sourceId)
        return kFailed;
    std::lock_guard lock(sourcesMutex_);
    if (sources_.size() >= kMaxPlaySources)
        return kFailed;
    // Ids count from 1; 0 means "no source" to the callers, and the taps name shared media's
    // and the group's sound by ids no play source takes.
    auto reserved = [](uint32_t id) {
        return id == kAudioSourceMeetingMix || id == kAudioSourceSharedMedia ||
               id == kAudioSourceGroup;
    };
    // Reserved ids and ids of live sources are skipped, so no id is ever held by two sources at
    // once.
    do {
        ++lastSourceId_;
    } while (reserved(lastSourceId_) || sources_.contains(lastSourceId_));
    // A new source starts empty, and Tick skips it until WritePlaySource adds samples.
    sources_.emplace(lastSourceId_, std::deque<int16_t>{});
    *sourceId = lastSourceId_;
    journal_.Record("CreatePlaySource(%u)", *sourceId);
    return kOk;
}

int AudioComponent::RemovePlaySource(uint32_t sourceId) {
    journal_.Record("RemovePlaySource(%u)", sourceId);
    std::lock_guard lock(sourcesMutex_);
    return sources_.erase(sourceId) ? kOk : kFailed;
}

int AudioComponent::WritePlaySource(uint32_t sourceId, const int16_t* samples, uint32_t count) {
    // A null pointer is accepted only with count 0, which adds nothing but still answers kOk only
    // for a known source.
    if (!samples && count > 0)
        return kFailed;
    std::lock_guard lock(sourcesMutex_);
    auto it = sources_.find(sourceId);
    if (it == sources_.end())
        return kFailed;
    AppendBounded(it->second, samples, count, kMaxQueuedSamples);
    return kOk;
}

int AudioComponent::AddPlaySink(IAudioPlaySink* sink) {
    journal_.Record("AddPlaySink()");
    return playSinks_.Add(sink) ? kOk : kFailed;
}

int AudioComponent::RemovePlaySink(IAudioPlaySink* sink) {
    journal_.Record("RemovePlaySink()");
    return playSinks_.Remove(sink) ? kOk : kFailed;
}

// The copy is taken under sourcesMutex_, so its counters agree with each other.
AudioComponent::PlayedMix AudioComponent::Played() {
    std::lock_guard lock(sourcesMutex_);
    return played_;
}

// Answers the loudest peak since the last call and starts the next period from 0.
int32_t AudioComponent::TakeLoudestPeak() {
    std::lock_guard lock(sourcesMutex_);
    return std::exchange(loudestPeak_, 0);
}

void AudioComponent::PlayLoop(PacedThread& thread, const std::string& file) {
    std::optional<media::WavWriter> writer;
    if (!file.empty()) {
        writer.emplace(file, 1, kSampleRate);
        // A writer that fails to open, or later refuses a block, is dropped, and playing goes on
        // without a file.
        if (!writer->Ok()) {
            KX_TRACE("AudioComponent::PlayLoop cannot write the loudspeaker's file %s.\n",
                     file.c_str());
            writer.reset();
        }
    }
    const auto start = PacedThread::Clock::now();
    constexpr auto kBlockTime = std::chrono::milliseconds(20);
    for (int64_t number = 1;; ++number) {
        if (!thread.SleepUntil(start + number * kBlockTime))
            return;
        // PlayBlock mixes and drives the taps; speakerTicks_ keeps the tap clock from ticking too,
        // so each 20 ms is mixed once.
        const std::array<int16_t, kBlockSamples> played = PlayBlock();
        if (writer && !writer->Append(played)) {
            KX_TRACE("AudioComponent::PlayLoop the loudspeaker's file %s is full.\n", file.c_str());
            writer.reset();
        }
    }
}

// Takes up to one block from each non-empty source, the mixed-in queue and the microphone queue
// under their locks, then calls the sinks outside them. The returned mix holds sources plus
// mixed-in audio in 32 bits, unclamped.
std::array<int32_t, AudioComponent::kBlockSamples> AudioComponent::Tick() {
    using SourceBlock = std::pair<uint32_t, std::array<int16_t, kBlockSamples>>;
    std::vector<SourceBlock> taken;
    {
        // A source that ran dry plays what it has, then silence; an empty one plays nothing.
        std::lock_guard lock(sourcesMutex_);
        for (auto& [id, queue] : sources_) {
            if (queue.empty())
                continue;
            SourceBlock& block = taken.emplace_back(id, std::array<int16_t, kBlockSamples>{});
            const std::size_t count = std::min<std::size_t>(queue.size(), kBlockSamples);
            std::copy_n(queue.begin(), count, block.second.begin());
            queue.erase(queue.begin(), queue.begin() + count);
        }
    }
    std::array<int32_t, kBlockSamples> mix{};
    std::array<int32_t, kBlockSamples> meeting{};
    {
        std::lock_guard lock(tapMutex_);
        const std::size_t extra = std::min<std::size_t>(mixedIn_.size(), kBlockSamples);
        std::copy_n(mixedIn_.begin(), extra, mix.begin());
        mixedIn_.erase(mixedIn_.begin(), mixedIn_.begin() + extra);
        const std::size_t spoken = std::min<std::size_t>(microphone_.size(), kBlockSamples);
        std::copy_n(microphone_.begin(), spoken, meeting.begin());
        microphone_.erase(microphone_.begin(), microphone_.begin() + spoken);
    }
    // Each source block goes to play sinks as samples and to source sinks as bytes, both tagged
    // with its id, before it is added to the mix.
    for (const auto& [id, samples] : taken) {
        playSinks_.ForEach([&, id = id](IAudioPlaySink* sink) {
            sink->OnPlayData(id, samples.data(), kBlockSamples);
        });
        const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
        sourceSinks_.ForEach([&, id = id](IAudioSourceSink* sink) {
            sink->OnAudioSourceData(bytes, kBlockBytes, id);
        });
        for (int i = 0; i < kBlockSamples; ++i)
            mix[i] += samples[i];
    }
    // The meeting mix is built only for mix sinks; Deliver fills microphone_ under the same
    // condition.
    if (!mixSinks_.Empty()) {
        std::array<int16_t, kBlockSamples> block{};
        for (int i = 0; i < kBlockSamples; ++i)
            block[i] = static_cast<int16_t>(std::clamp(meeting[i] + mix[i], -32768, 32767));
        const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
        mixSinks_.ForEach([bytes](IAudioSourceSink* sink) {
            sink->OnAudioSourceData(bytes, kBlockBytes, kAudioSourceMeetingMix);
        });
    }
    return mix;
}

std::array<int16_t, AudioComponent::kBlockSamples> AudioComponent::PlayBlock() {
    const std::array<int32_t, kBlockSamples> mix = Tick();
    double gain = 0;
    {
        std::lock_guard lock(mutex_);
        // Gain is 0 under either mute, otherwise volume / 100: at 50 a mix value of 40000 plays as
        // 20000; at 100 it is clamped to 32767.
        if (!playMute_ && !playSoftMute_)
            gain = playVolume_ / 100.0;
    }
    int32_t peak = 0;
    std::array<int16_t, kBlockSamples> played{};
    for (int i = 0; i < kBlockSamples; ++i) {
        played[i] = static_cast<int16_t>(std::clamp(mix[i] * gain, -32768.0, 32767.0));
        // The peak is capped at 32767, so a sample of -32768 counts as 32767.
        peak = std::max(peak, std::min(std::abs(int32_t{played[i]}), 32767));
    }
    std::lock_guard lock(sourcesMutex_);
    // Every block counts in blocks, and only those with a nonzero peak count in loudBlocks; a
    // muted loudspeaker adds only to blocks.
    played_.blocks++;
    played_.lastPeak = peak;
    loudestPeak_ = std::max(loudestPeak_, peak);
    if (peak > 0)
        played_.loudBlocks++;
    return played;
}

int AudioComponent::AddMixSink(IAudioSourceSink* sink) {
    journal_.Record("AddMixSink()");
    if (!mixSinks_.Add(sink))
        return kFailed;
    UpdateTapClock();
    return kOk;
}

int AudioComponent::RemoveMixSink(IAudioSourceSink* sink) {
    journal_.Record("RemoveMixSink()");
    const bool found = mixSinks_.Remove(sink);
    // Deliver stops queueing once the last mix sink goes; clearing the queue keeps old samples
    // from reaching a later mix sink.
    if (mixSinks_.Empty()) {
        std::lock_guard lock(tapMutex_);
        microphone_.clear();
    }
    UpdateTapClock();
    return found ? kOk : kFailed;
}

int AudioComponent::AddSourceSink(IAudioSourceSink* sink) {
    journal_.Record("AddSourceSink()");
    if (!sourceSinks_.Add(sink))
        return kFailed;
    UpdateTapClock();
    return kOk;
}

int AudioComponent::RemoveSourceSink(IAudioSourceSink* sink) {
    journal_.Record("RemoveSourceSink()");
    const bool found = sourceSinks_.Remove(sink);
    UpdateTapClock();
    return found ? kOk : kFailed;
}

int AudioComponent::MixIntoPlayback(const uint8_t* data, uint32_t size) {
    std::lock_guard lock(tapMutex_);
    // The bytes are queued as 16-bit samples, limited to kMaxQueuedSamples; Tick adds them to the
    // mix of the next blocks.
    return AppendPcmBytes(mixedIn_, data, size, kMaxQueuedSamples) ? kOk : kFailed;
}

void AudioComponent::UpdateTapClock() {
    // Decided under the lock, so that a sink added while the last one goes is never left
    // without a clock.
    std::lock_guard lock(tapClockMutex_);
    const bool wanted = !mixSinks_.Empty() || !sourceSinks_.Empty();
    // The clock is started or stopped only on a change, so it stays one thread however many sinks
    // come and go.
    if (wanted == tapClockRunning_)
        return;
    tapClockRunning_ = wanted;
    if (wanted)
        tapClock_.Start([this](PacedThread& thread) { TapClockLoop(thread); });
    else
        tapClock_.Stop();  // no sink is there to be inside a call
}

void AudioComponent::TapClockLoop(PacedThread& thread) {
    const auto start = PacedThread::Clock::now();
    constexpr auto kBlockTime = std::chrono::milliseconds(20);
    for (int64_t number = 1;; ++number) {
        if (!thread.SleepUntil(start + number * kBlockTime))
            return;
        // Ticks only while no loudspeaker thread does; the returned mix is dropped, since nothing
        // plays it.
        if (!speakerTicks_)
            Tick();
    }
}

}  // namespace kx::framework
