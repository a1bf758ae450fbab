#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <tinyxml.h>

#include "Compositor.h"
#include "media/MediaWriter.h"

namespace tandrel {

// The ring keys of a helper instance's input streams.
enum RingKey : uint8_t {
    kKeyAudio = 1,        // the meeting's mix
    kKeyCamera = 2,       // every user's cameras (media id and user id tell them apart)
    kKeyScreen = 3,       // BGRA
    kKeyMediaAudio = 4,   // shared media's sound
    kKeyMediaVideo = 5,   // shared media's pictures (media id 240)
    kKeyWhiteboard = 6,   // BGRA
    kKeyScreenAudio = 7,  // the sound shared with a screen
};

// What an input handle stands for (the add-input command's fields).
struct InputSource {
    int userId = 0;
    int mediaType = 0;
    int mediaId = 0;
};

struct PushVideoInput {
    int handle = 0;
    InputLayout layout;
};

// The start-live-push command.
struct PushRequest {
    int contextId = 0;
    int frameRate = 25;
    int qualityLevel = 2;
    std::string url;
    int width = 0;
    int height = 0;
    bool audio = true;
    std::vector<int> audioKeys;
    std::vector<PushVideoInput> videoInputs;

    // None, with the reason, when the command lacks the canvas or the address or holds values
    // that cannot be pushed.
    static std::optional<PushRequest> Parse(const TiXmlElement& cmd, std::string* error);
};

// The bit rate of a quality level (1 low, 2 middle, 3 high) for the canvas' size.
int PushBitrate(int qualityLevel, int width, int height);

// The address with everything after '?' masked: a stream key must not reach the logs.
std::string MaskedUrl(const std::string& url);

// One live push: the input rings are read on threads of their own (the latest picture of each
// camera, screen, media and whiteboard; the sound of each audio key), and a composing thread
// lays the pictures on the canvas at the frame rate, mixes the sound and writes both as FLV to
// the push address.
class LivePush {
public:
    struct Hooks {
        // After each canvas is handed to the writer: its time and, per video input in layout
        // order, the serial of the picture it showed (0: none yet).
        std::function<void(int64_t ms, const std::vector<uint64_t>& serials)> composed;
        // After each packet left the writer.
        media::MediaWriter::PacketObserver packet;
    };

    static std::unique_ptr<LivePush> Start(const PushRequest& request, uint32_t instance,
                                           std::string* error, Hooks hooks = {});
    ~LivePush();
    LivePush(const LivePush&) = delete;
    LivePush& operator=(const LivePush&) = delete;

    int ContextId() const { return contextId_; }
    // A new layout of the inputs (the same push address and canvas).
    void Update(const PushRequest& request);
    // What each input handle stands for.
    void SetSources(const std::map<int, InputSource>& sources);
    // Stops the threads and finishes the stream. Idempotent.
    bool Stop(std::string* error = nullptr);

private:
    // Where an input's pictures come from: the ring key, and for cameras the media id and user.
    using PictureKey = std::tuple<int, int, uint32_t>;
    struct Latest {
        SourcePicture picture;
        uint64_t serial = 0;
    };

    LivePush() = default;
    void ReadRing(uint8_t key);
    void ComposeLoop();
    void MixSound(int64_t ms);
    static std::optional<PictureKey> KeyOf(const InputSource& source);
    bool Stopping();

    uint32_t instance_ = 0;
    int contextId_ = 0;
    int frameRate_ = 25;
    std::unique_ptr<Compositor> compositor_;
    std::unique_ptr<media::MediaWriter> writer_;
    Hooks hooks_;

    std::mutex mutex_;  // guards what follows
    std::vector<PushVideoInput> inputs_;
    std::vector<int> audioKeys_;
    bool audio_ = true;
    std::map<int, InputSource> sources_;
    std::map<PictureKey, Latest> pictures_;
    std::map<int, std::deque<int16_t>> sound_;
    uint64_t serial_ = 0;
    bool stopping_ = false;
    bool stopped_ = false;
    bool stopResult_ = true;

    std::condition_variable wake_;
    int64_t soundWritten_ = 0;  // samples of 48 kHz, composing thread only
    bool writeFailed_ = false;  // composing thread only
    std::vector<std::thread> readers_;
    std::thread composer_;
};

}  // namespace tandrel
