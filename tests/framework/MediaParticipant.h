// One side of a call for the media engine's end-to-end tests: the framework's media connection,
// audio component, remote render manager, camera and media processor, and what the tests read.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MediaTestSupport.h"
#include "kx/IAVEnv.h"
#include "kx/IAudioComponent.h"
#include "kx/IComponentFactory.h"
#include "kx/IMediaProcessor.h"
#include "kx/IStreamComponents.h"
#include "kx/KXPtr.h"
#include "support/Inbox.h"

namespace mediatest {

using namespace kx;
using namespace std::chrono_literals;

// A microphone, a loudspeaker and a camera of the device profile.
constexpr const char* kProfile = R"({
  "capture":  [{"name": "Mic", "frequency": 700}],
  "playback": [{"name": "Speakers"}],
  "cameras": [{"id": 3, "path": "/dev/video0", "name": "Integrated Camera"}]})";
constexpr int kCameraId = 3;
constexpr double kToneFrequency = 700;

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The best PSNR of an I420 picture (160×120, packed) against the camera's test patterns.
inline double BestPsnrAgainstPattern(const std::vector<uint8_t>& packed) {
    double best = 0;
    media::I420Picture pattern;
    pattern.Resize(160, 120);
    for (int64_t number = 0; number < 400; ++number) {
        media::DrawTestPattern(pattern, kCameraId, number);
        best = std::max(best, mediatest::Psnr(packed, mediatest::Packed(pattern)));
    }
    return best;
}

class PlayedAudio final : public IAudioPlaySink {
public:
    void OnPlayData(uint32_t sourceId, const int16_t* samples, uint32_t count) override {
        blocks.Push({sourceId, std::vector<int16_t>(samples, samples + count)});
    }
    testsupport::Inbox<std::pair<uint32_t, std::vector<int16_t>>> blocks;
};

// What a media-data tap handed over: pictures by media type and id, sound by media id, each
// with the values that came with it.
class TappedMedia final : public IMediaDataSink {
public:
    struct Pictures {
        uint64_t count = 0;
        std::vector<uint8_t> last;  // packed I420
        std::set<uint32_t> sizes;   // (height << 16) | width
        std::set<uint32_t> senders;
        std::set<std::size_t> byteCounts;
    };
    struct Sound {
        std::vector<int16_t> samples;
        std::set<uint32_t> rates;
        std::set<uint32_t> senders;
    };
    struct Seen {
        std::map<std::pair<int, int>, Pictures> pictures;
        std::map<int, Sound> sounds;
        uint64_t calls = 0;
    };

    void OnMediaData(int mediaType, int mediaId, const uint8_t* data, uint32_t size,
                     uint32_t value, uint32_t secondValue) override {
        std::lock_guard lock(mutex_);
        seen_.calls++;
        if (mediaType == kMediaTypeAudio) {
            Sound& sound = seen_.sounds[mediaId];
            const auto* samples = reinterpret_cast<const int16_t*>(data);
            sound.samples.insert(sound.samples.end(), samples, samples + size / 2);
            sound.rates.insert(value);
            sound.senders.insert(secondValue);
            return;
        }
        Pictures& pictures = seen_.pictures[{mediaType, mediaId}];
        pictures.count++;
        pictures.last.assign(data, data + size);
        pictures.sizes.insert(value);
        pictures.senders.insert(secondValue);
        pictures.byteCounts.insert(size);
    }
    Seen Copy() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Waits until what was seen satisfies `done`; what was seen then.
    std::optional<Seen> WaitFor(const std::function<bool(const Seen&)>& done) {
        std::optional<Seen> seen;
        if (!WaitUntil([&] { return done(*(seen = Copy())); }))
            return std::nullopt;
        return seen;
    }

private:
    mutable std::mutex mutex_;
    Seen seen_;
};

class Reports final : public IAVMonitorSink {
public:
    void OnMonitorReport(const char* report, int length) override {
        texts.Push(std::string(report, length));
    }
    testsupport::Inbox<std::string> texts;
};

// One side of a call: the media connection, the audio component, the remote render manager,
// the camera and the media processor, all made by the framework's factory.
struct Participant {
    Participant(IComponentFactory* factory, const std::string& link, uint16_t appId, uint32_t room,
                uint32_t user, const std::string& credential)
        : userId(user) {
        factory->CreateComponent(CLSID_KspConnection, IID_IKspConnection, nullptr, ksp.PutVoid());
        factory->CreateComponent(CLSID_AudioComponent, IID_IAudioComponent, nullptr,
                                 audio.PutVoid());
        factory->CreateComponent(CLSID_RemoteVideoRenderManager, IID_IVideoRenderManager, nullptr,
                                 remote.PutVoid());
        factory->CreateComponent(CLSID_VideoCapture, IID_IVideoCapture, nullptr, camera.PutVoid());
        factory->CreateComponent(CLSID_MediaProcessor, IID_IMediaProcessor, nullptr,
                                 processor.PutVoid());
        ready = ksp && audio && remote && camera && processor &&
                ksp->Connect(link.c_str(), appId, room, userId, credential.c_str()) == 0 &&
                WaitUntil([&] { return ksp->GetStatus() == kKspStatusConnected; }) &&
                processor->Initialize(audio.Get(), remote.Get(), nullptr, ksp.Get(), nullptr) == 0;
    }

    // Sends the microphone and the camera (160×120, 15 fps).
    bool SendMicrophoneAndCamera() {
        VideoDeviceInfo info;
        info.id = kCameraId;
        VideoParam param;
        param.width = 160;
        param.height = 120;
        param.captureFrameRate = 15;
        param.bitRate = 300000;
        param.keyFrameInterval = 100000;  // within the test, a key frame comes only when asked
        param.quality = 100;
        return processor->SetAudioSource(audio.Get()) == 0 && audio->StartCapture(0) == 0 &&
               processor->SetSourceOption(kMediaTypeAudio, 0, kSourceOptionSend, 1) == 0 &&
               camera->OpenDevice(info) == 0 && camera->SetVideoParam(param) == 0 &&
               camera->EnableCapture(true) == 0 &&
               processor->AddVideoSource(kCameraId, camera.Get()) == 0 &&
               processor->SetSourceOption(kMediaTypeVideo, kCameraId, kSourceOptionSend, 1) == 0;
    }

    std::vector<MediaStreamStats> Stats() {
        std::vector<MediaStreamStats> table(16);
        table.resize(std::min(16, processor->GetStreamStats(table.data(), 16)));
        return table;
    }
    std::optional<MediaStreamStats> Stream(uint8_t type, uint8_t id, bool sending) {
        for (const auto& s : Stats()) {
            if (s.mediaType == type && s.mediaId == id && s.sending == sending)
                return s;
        }
        return std::nullopt;
    }
    uint64_t FramesOf(uint32_t view) {
        auto frames = QueryAs<IVideoViewFrames>(remote.Get(), IID_IVideoViewFrames);
        uint64_t count = 0;
        int32_t width = 0, height = 0;
        frames->GetLastFrame(view, nullptr, 0, &width, &height, &count);
        return count;
    }

    const uint32_t userId;
    KXPtr<IKspConnection> ksp;
    KXPtr<IAudioComponent> audio;
    KXPtr<IVideoRenderManager> remote;
    KXPtr<IVideoCapture> camera;
    KXPtr<IMediaProcessor> processor;
    bool ready = false;
};

}  // namespace mediatest
