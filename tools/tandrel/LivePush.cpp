/*
 * Turns a start-live-push command into a request and runs the push it describes. Start opens an
 * FLV writer to the address, then starts one reader thread per ring key and one composing thread.
 * Under one mutex, the readers keep only the newest picture per source and queue up to a second of
 * sound per key. The composer wakes at the frame rate, lays the inputs' pictures on the canvas and
 * writes it, then mixes and writes the sound due by then. Update and SetSources change the layout
 * and the handle-to-source map while it runs, and Stop ends the threads before finishing the
 * stream.
 */
#include "LivePush.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "HelperXml.h"
#include "stream/StreamRing.h"

namespace tandrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSoundRate = 48000;
// 48000 samples at 48 kHz in one channel: one second per key.
constexpr std::size_t kMaxQueuedSound = kSoundRate;  // a second; older sound is dropped
// The sound is mixed this far behind the pictures' clock, so that blocks that come a little
// late (the client's media threads are not paced exactly) are not replaced by silence.
constexpr int64_t kSoundDelayMs = 120;
constexpr int kMaxCanvas = 4096;

// A missing colour element gives the default Colour, and an absent channel is 0; each channel is
// clamped, so a Red of 300 becomes 255 and -5 becomes 0.
Colour ColourField(const TiXmlElement& input, const char* name) {
    Colour colour;
    if (const TiXmlElement* element = input.FirstChildElement(name)) {
        colour.red = std::clamp(IntField(*element, "Red", 0), 0, 255);
        colour.green = std::clamp(IntField(*element, "Green", 0), 0, 255);
        colour.blue = std::clamp(IntField(*element, "Blue", 0), 0, 255);
    }
    return colour;
}

// These four rings carry pictures; the other three keys carry sound and are read as 16-bit
// samples.
bool IsVideoKey(uint8_t key) {
    return key == kKeyCamera || key == kKeyScreen || key == kKeyMediaVideo || key == kKeyWhiteboard;
}

}  // namespace

std::optional<PushRequest> PushRequest::Parse(const TiXmlElement& cmd, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<PushRequest> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    PushRequest request;
    // Only ContextID, OutUrl and CanvasSize are required; the other fields fall back to defaults.
    const auto context = IntField(cmd, "ContextID");
    if (!context)
        return fail("no ContextID");
    request.contextId = *context;
    request.frameRate = IntField(cmd, "OutPutFrameRate", 25);
    // A frame rate outside 1..60 is refused rather than clamped; ComposeLoop divides a second by
    // it.
    if (request.frameRate < 1 || request.frameRate > 60)
        return fail("a frame rate of " + std::to_string(request.frameRate));
    request.qualityLevel = IntField(cmd, "VideoQualityLevel", 2);
    const TiXmlElement* urls = cmd.FirstChildElement("OutUrlList");
    const auto url = urls ? TextField(*urls, "OutUrl") : std::nullopt;
    if (!url || url->empty())
        return fail("no OutUrl");
    request.url = *url;
    const TiXmlElement* canvas = cmd.FirstChildElement("CanvasSize");
    const auto width = canvas ? IntField(*canvas, "Width") : std::nullopt;
    const auto height = canvas ? IntField(*canvas, "Height") : std::nullopt;
    // Both sides must lie in 16..4096, so a canvas 4097 wide is refused, not shrunk.
    if (!width || !height || *width < 16 || *height < 16 || *width > kMaxCanvas ||
        *height > kMaxCanvas)
        return fail("no usable CanvasSize");
    request.width = *width;
    request.height = *height;
    // Any nonzero value turns sound on, and sound is on when the field is absent.
    request.audio = IntField(cmd, "IsHaveAudioStream", 1) != 0;
    if (const TiXmlElement* list = cmd.FirstChildElement("AudioInputList")) {
        for (const TiXmlElement* input = list->FirstChildElement("Input"); input;
             input = input->NextSiblingElement("Input")) {
            int key = 0;
            // Each sound key is kept once, in the order given: inputs 1, 4, 1 give the keys 1 and
            // 4, and the repeated 1 is logged and left out.
            if (input->QueryIntAttribute("val", &key) == TIXML_SUCCESS &&
                (key == kKeyAudio || key == kKeyMediaAudio || key == kKeyScreenAudio) &&
                std::find(request.audioKeys.begin(), request.audioKeys.end(), key) ==
                    request.audioKeys.end())
                request.audioKeys.push_back(key);
            else
                std::fprintf(stderr, "tandrel: an audio input that is no sound key is left out\n");
        }
    }
    if (const TiXmlElement* list = cmd.FirstChildElement("VideoInputList")) {
        for (const TiXmlElement* input = list->FirstChildElement("Input"); input;
             input = input->NextSiblingElement("Input")) {
            PushVideoInput video;
            // The handle is the Input element's own "val"; ComposeLoop later looks it up in the
            // sources given to SetSources.
            if (input->QueryIntAttribute("val", &video.handle) != TIXML_SUCCESS) {
                std::fprintf(stderr, "tandrel: a video input without a handle is left out\n");
                continue;
            }
            video.layout.cropMode = IntField(*input, "CropMode", InputLayout::kCropFill);
            video.layout.borderWidth = std::clamp(IntField(*input, "BorderWidth", 0), 0, 64);
            video.layout.borderColour = ColourField(*input, "BorderColor");
            video.layout.background = ColourField(*input, "BackgroundColor");
            // Without a Layout element the rect keeps InputLayout's default.
            if (const TiXmlElement* layout = input->FirstChildElement("Layout")) {
                video.layout.rect = {IntField(*layout, "X", 0), IntField(*layout, "Y", 0),
                                     IntField(*layout, "Width", 0), IntField(*layout, "Height", 0)};
            }
            request.videoInputs.push_back(video);
        }
    }
    return request;
}

// Level 2 is middle, 3 or above is high, and anything else is low. The result is held to 200
// kbit/s..8 Mbit/s: 160x120 at level 1 gives 20736 bits and becomes 200000.
int PushBitrate(int qualityLevel, int width, int height) {
    // Bits per pixel and second at 25 pictures a second, for 1280x720: 1, 1.5 and 2.5 Mbit/s.
    const double perPixel = qualityLevel <= 1 ? 1.08 : qualityLevel == 2 ? 1.63 : 2.71;
    const double bits = perPixel * width * height;
    return static_cast<int>(std::clamp(bits, 200000.0, 8000000.0));
}

std::string MaskedUrl(const std::string& url) {
    const auto query = url.find('?');
    if (query == std::string::npos)
        return url;
    // The query keeps its length, with each character replaced: "a?key=1" becomes "a?*****". A url
    // without '?' comes back as it is.
    return url.substr(0, query + 1) + std::string(url.size() - query - 1, '*');
}

std::unique_ptr<LivePush> LivePush::Start(const PushRequest& request, uint32_t instance,
                                          std::string* error, Hooks hooks) {
    std::unique_ptr<LivePush> push(new LivePush());
    push->instance_ = instance;
    push->contextId_ = request.contextId;
    push->frameRate_ = request.frameRate;
    push->hooks_ = std::move(hooks);
    // The writer's size is read back from the compositor rather than the request, so the stream
    // matches the canvas actually built.
    push->compositor_ = std::make_unique<Compositor>(request.width, request.height);
    media::WriterSettings settings;
    settings.container = media::Container::Flv;
    settings.target = request.url;
    settings.width = push->compositor_->Width();
    settings.height = push->compositor_->Height();
    settings.frameRate = request.frameRate;
    settings.videoBitrate = PushBitrate(request.qualityLevel, settings.width, settings.height);
    settings.audio = request.audio;
    settings.sampleRate = kSoundRate;
    settings.channels = 1;
    settings.audioBitrate = 64000;
    settings.lowLatency = true;
    push->writer_ = media::MediaWriter::Open(settings, error);
    // On a failed open no thread has started yet, so destroying push here finds nothing to join
    // and no writer to finish.
    if (!push->writer_)
        return nullptr;
    if (push->hooks_.packet)
        push->writer_->SetPacketObserver(push->hooks_.packet);
    // The layout is set before the threads start, so the first canvas already uses it.
    push->Update(request);
    // One reader for each key from 1 to 7, seven threads. They and the composer hold a raw
    // pointer, which stays valid because Stop joins them all before the object goes.
    for (uint8_t key = kKeyAudio; key <= kKeyScreenAudio; ++key)
        push->readers_.emplace_back([p = push.get(), key] { p->ReadRing(key); });
    push->composer_ = std::thread([p = push.get()] { p->ComposeLoop(); });
    return push;
}

LivePush::~LivePush() {
    // The threads are joined here, before the members they use are destroyed.
    Stop();
}

void LivePush::Update(const PushRequest& request) {
    std::lock_guard lock(mutex_);
    inputs_ = request.videoInputs;
    audioKeys_ = request.audioKeys;
    audio_ = request.audio;
}

void LivePush::SetSources(const std::map<int, InputSource>& sources) {
    std::lock_guard lock(mutex_);
    sources_ = sources;
}

bool LivePush::Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

// A camera's key must equal the key ReadRing files a camera block under (its media id and second
// value), so its picture is found only when that second value equals the source's user id. Media
// type 2 with media id 240 means the shared media's pictures instead. Types other than 2, 3, 5 and
// 6 give none, and such an input is drawn empty.
std::optional<LivePush::PictureKey> LivePush::KeyOf(const InputSource& source) {
    switch (source.mediaType) {
        case 2:
            if (source.mediaId == 240)
                return PictureKey{kKeyMediaVideo, 0, 0};
            return PictureKey{kKeyCamera, source.mediaId, static_cast<uint32_t>(source.userId)};
        case kKeyScreen:
        case kKeyMediaVideo:
        case kKeyWhiteboard:
            return PictureKey{source.mediaType, 0, 0};
        default:
            return std::nullopt;
    }
}

void LivePush::ReadRing(uint8_t key) {
    std::unique_ptr<meetingcore::StreamRingReader> reader;
    bool warned = false;
    while (!Stopping()) {
        if (!reader) {
            // The client makes some rings only when their stream starts.
            reader = meetingcore::StreamRingReader::Open(key, instance_);
            if (!reader) {
                std::unique_lock lock(mutex_);
                // Waits 200 ms between attempts, or less if Stop is signalled.
                wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; });
                continue;
            }
            // What the client wrote before the push began is not pushed.
            if (!reader->CatchUp(std::chrono::milliseconds(200))) {
                // Catching up did not finish within 200 ms, so the ring is opened anew on the next
                // pass.
                reader.reset();
                continue;
            }
        }
        // The 100 ms timeout lets the loop see stopping_ at least that often.
        auto block = reader->ReadNext(std::chrono::milliseconds(100));
        if (!block)
            continue;
        const meetingcore::StreamEntry& entry = block->entry;
        if (IsVideoKey(key)) {
            const auto format = key == kKeyScreen || key == kKeyWhiteboard
                                    ? media::PictureFormat::Bgra
                                    : media::PictureFormat::I420;
            auto picture = SourcePicture::FromBlock(format, entry.value, block->data.data(),
                                                    block->data.size());
            // A block whose size does not fit its stated value is skipped, and the warning is
            // printed only once per reader thread.
            if (!picture) {
                if (!warned)
                    std::fprintf(stderr,
                                 "tandrel: ring %u holds a picture block that does not match its "
                                 "size (value %u, %u bytes); such blocks are skipped\n",
                                 key, entry.value, entry.size);
                warned = true;
                continue;
            }
            // Screen, media and whiteboard keep one picture each; cameras keep one per media id
            // and second value.
            const PictureKey at = key == kKeyCamera
                                      ? PictureKey{key, entry.mediaId, entry.secondValue}
                                      : PictureKey{key, 0, 0};
            std::lock_guard lock(mutex_);
            Latest& latest = pictures_[at];
            latest.picture = std::move(*picture);
            // The serial counts every picture stored across all rings, so the composed hook can
            // tell which picture each canvas showed.
            latest.serial = ++serial_;
        } else {
            const auto* samples = reinterpret_cast<const int16_t*>(block->data.data());
            const std::size_t count = block->data.size() / 2;
            std::lock_guard lock(mutex_);
            std::deque<int16_t>& queue = sound_[key];
            queue.insert(queue.end(), samples, samples + count);
            // Keeps the newest second: when 500 samples arrive onto 47800 queued, the oldest 300
            // are dropped.
            while (queue.size() > kMaxQueuedSound)
                queue.pop_front();
        }
    }
}

void LivePush::MixSound(int64_t ms) {
    // At ms 1000 the due count is (1000 - 120) * 48 = 42240 samples. If the canvas at 960 ms wrote
    // up to 40320, this call mixes 1920. Before 120 ms nothing is due.
    const int64_t due = std::max<int64_t>(ms - kSoundDelayMs, 0) * kSoundRate / 1000;
    const int64_t count = due - soundWritten_;
    if (count <= 0)
        return;
    std::vector<int32_t> sum(static_cast<std::size_t>(count), 0);
    {
        std::lock_guard lock(mutex_);
        for (int key : audioKeys_) {
            std::deque<int16_t>& queue = sound_[key];
            // A key with fewer samples queued than are due adds only what it has; the rest of sum
            // stays as the other keys left it, silence where none had any.
            const std::size_t take = std::min(queue.size(), sum.size());
            for (std::size_t i = 0; i < take; ++i)
                sum[i] += queue[i];
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
        }
        // Sound of keys that are not pushed does not pile up.
        for (auto& [key, queue] : sound_) {
            if (std::find(audioKeys_.begin(), audioKeys_.end(), key) == audioKeys_.end())
                queue.clear();
        }
    }
    std::vector<int16_t> mixed(sum.size());
    // The sums are 32-bit, so adding several keys cannot wrap; the result is clamped to 16 bits,
    // and 30000 + 10000 gives 32767.
    std::transform(sum.begin(), sum.end(), mixed.begin(), [](int32_t value) {
        return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
    });
    std::string error;
    // A failure sets writeFailed_, which stops all later picture and sound writes in ComposeLoop
    // and makes Stop report false.
    if (!writer_->WriteSound(mixed.data(), static_cast<int>(mixed.size()), kSoundRate, 1, &error) &&
        !writeFailed_) {
        writeFailed_ = true;
        std::fprintf(stderr, "tandrel: live push %d: %s\n", contextId_, error.c_str());
    }
    // The mark advances to due whatever was queued, so samples missing from the rings become
    // silence rather than delaying the sound.
    soundWritten_ = due;
}

void LivePush::ComposeLoop() {
    const auto start = Clock::now();
    // At 25 frames a second the period is 40000 µs; at 60 it is 16666 µs, with the remainder
    // dropped.
    const auto period = std::chrono::microseconds(1000000 / frameRate_);
    auto next = start;
    std::vector<uint64_t> serials;
    for (;;) {
        // The picture's time is measured from the loop's start, not taken from the schedule, so a
        // late canvas carries its real time.
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        serials.clear();
        bool audio = false;
        {
            std::lock_guard lock(mutex_);
            // stopping_ is checked under the lock, so no canvas is begun after Stop has set it.
            if (stopping_)
                break;
            audio = audio_;
            // The canvas is rebuilt from scratch under the lock, so readers wait while it is
            // composed; writing happens after the lock is released.
            compositor_->Clear();
            int slot = 0;
            for (const PushVideoInput& input : inputs_) {
                const auto source = sources_.find(input.handle);
                // An input whose handle has no source, whose source has no key, or whose ring
                // holds no picture yet is drawn empty and reported with serial 0.
                const auto key = source == sources_.end() ? std::nullopt : KeyOf(source->second);
                const auto latest = key ? pictures_.find(*key) : pictures_.end();
                if (latest != pictures_.end()) {
                    compositor_->Place(slot, latest->second.picture, input.layout);
                    serials.push_back(latest->second.serial);
                } else {
                    compositor_->PlaceEmpty(input.layout);
                    serials.push_back(0);
                }
                ++slot;
            }
        }
        std::string error;
        if (!writeFailed_ && !writer_->WritePicture(compositor_->View(), ms, &error)) {
            writeFailed_ = true;
            std::fprintf(stderr, "tandrel: live push %d: %s\n", contextId_, error.c_str());
        }
        if (hooks_.composed)
            hooks_.composed(ms, serials);
        // Sound follows the picture; only this thread touches soundWritten_ and writeFailed_.
        if (audio && !writeFailed_)
            MixSound(ms);
        next += period;
        const auto now = Clock::now();
        // When composing falls behind, the schedule restarts from now, so missed canvases are not
        // written in a burst.
        if (next < now)
            next = now;
        std::unique_lock lock(mutex_);
        // Stop's notify ends the wait early, and the loop then breaks at its next check.
        wake_.wait_until(lock, next, [this] { return stopping_; });
    }
}

bool LivePush::Stop(std::string* error) {
    {
        std::lock_guard lock(mutex_);
        // A later call returns the first result without joining again.
        if (stopped_)
            return stopResult_;
        stopping_ = true;
    }
    wake_.notify_all();
    // The composer is joined first, so the writer is no longer in use when Finish runs.
    if (composer_.joinable())
        composer_.join();
    for (std::thread& reader : readers_)
        reader.join();
    readers_.clear();
    // With no writer, as after a failed Start, there is nothing to finish and the finish counts as
    // done.
    const bool result = !writer_ || writer_->Finish(error);
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // False when finishing or any earlier write failed.
    stopResult_ = result && !writeFailed_;
    return stopResult_;
}

}  // namespace tandrel
