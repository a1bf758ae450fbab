/*
 * Turns the client's start-recording and audio-format XML commands into plain structs, then runs
 * one recording from them. Start copies the request into the screen recording's settings and
 * starts it. When sound is wanted, it opens the instance's recording ring and starts a thread that
 * feeds each ring block to the screen recording. Stop, which the destructor also calls, sets
 * stopping_, joins that thread and only then stops the screen recording, so the thread never uses
 * screen_ after it stops.
 */
#include "Recording.h"

#include <cstdio>

#include "HelperXml.h"

namespace tandrel {

// RecordPath must be present and non-empty, and every other field falls back to its default when
// absent. The result is rejected when neither video nor audio is asked for. The `error` argument
// may be null.
std::optional<RecordRequest> RecordRequest::Parse(const TiXmlElement& cmd, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<RecordRequest> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    RecordRequest request;
    const auto path = TextField(cmd, "RecordPath");
    if (!path || path->empty())
        return fail("no RecordPath");
    request.path = *path;
    request.hasVideo = IntField(cmd, "HasVideo", 0) != 0;
    request.capLeft = IntField(cmd, "CapLeft", 0);
    request.capTop = IntField(cmd, "CapTop", 0);
    request.capWidth = IntField(cmd, "CapWidth", 0);
    request.capHeight = IntField(cmd, "CapHeight", 0);
    request.frameRate = IntField(cmd, "VideoFrameRate", 10);
    request.videoBitrate = IntField(cmd, "VideoBitrate", 1000000);
    request.hasAudio = IntField(cmd, "HasAudio", 0) != 0;
    request.sampleRate = IntField(cmd, "AudioSampleRate", 48000);
    request.channels = IntField(cmd, "AudioChannels", 1);
    request.bitsPerSample = IntField(cmd, "BitsPerSample", 16);
    request.audioBitrate = IntField(cmd, "AudioBitrate", 64000);
    request.mp4 = IntField(cmd, "MP4", 0) != 0;
    if (!request.hasVideo && !request.hasAudio)
        return fail("neither video nor audio to record");
    // The frame rate is checked only when video is recorded. For example, HasVideo 1 with
    // VideoFrameRate 0 fails with "a frame rate of 0", while HasVideo 0 accepts any rate.
    if (request.hasVideo && (request.frameRate < 1 || request.frameRate > 60))
        return fail("a frame rate of " + std::to_string(request.frameRate));
    return request;
}

// All three fields are required, because IntField is called here without a default. Only 16-bit
// sound with 1 or 2 channels at 8000 to 96000 Hz passes.
std::optional<AudioFormat> AudioFormat::Parse(const TiXmlElement& cmd, std::string* error) {
    AudioFormat format;
    const auto channels = IntField(cmd, "WaveChannels");
    const auto rate = IntField(cmd, "WaveSamplesPerSec");
    const auto bits = IntField(cmd, "WaveBitsPerSample");
    if (!channels || !rate || !bits || *channels < 1 || *channels > 2 || *rate < 8000 ||
        *rate > 96000 || *bits != 16) {
        if (error)
            *error = "not 16-bit sound of 1 or 2 channels at 8000 to 96000 Hz";
        return std::nullopt;
    }
    format.channels = *channels;
    format.sampleRate = *rate;
    format.bitsPerSample = *bits;
    return format;
}

std::unique_ptr<Recording> Recording::Start(const RecordRequest& request,
                                            const std::optional<AudioFormat>& ringFormat,
                                            uint32_t instance, const std::string& display,
                                            std::string* error) {
    // The format the client gave for the ring wins over the request's audio fields, which count
    // only when no audio-format command came.
    AudioFormat format = ringFormat.value_or(
        AudioFormat{request.channels, request.sampleRate, request.bitsPerSample});
    // Only checked when sound is recorded: a video-only request passes whatever the bit depth.
    if (request.hasAudio && format.bitsPerSample != 16) {
        if (error)
            *error = "the sound is not 16-bit";
        return nullptr;
    }
    media::ScreenRecordingSettings settings;
    settings.path = request.path;
    settings.mp4 = request.mp4;
    settings.hasVideo = request.hasVideo;
    settings.hasAudio = request.hasAudio;
    settings.left = request.capLeft;
    settings.top = request.capTop;
    settings.width = request.capWidth;
    settings.height = request.capHeight;
    settings.frameRate = request.frameRate;
    settings.videoBitrate = request.videoBitrate;
    // Sample rate and channels come from `format`, not the request, so the encoder is set up for
    // the samples the ring actually carries.
    settings.sampleRate = format.sampleRate;
    settings.channels = format.channels;
    settings.audioBitrate = request.audioBitrate;
    settings.display = display;
    // The constructor is private, so the object is made with new rather than std::make_unique.
    std::unique_ptr<Recording> recording(new Recording());
    recording->instance_ = instance;
    recording->screen_ = media::ScreenRecording::Start(settings, error);
    // Returning here destroys the half-made recording; its Stop finds no thread to join and no
    // screen to stop.
    if (!recording->screen_)
        return nullptr;
    if (request.hasAudio) {
        // Before the answer goes out: the client's first blocks are this recording's.
        recording->OpenRing();
        // The thread holds a raw pointer, which stays valid because the destructor joins the
        // thread through Stop before any member goes. `format` is captured by value.
        recording->sound_ = std::thread([r = recording.get(), format] { r->ReadSound(format); });
    }
    return recording;
}

Recording::~Recording() {
    Stop(nullptr);
}

// Called once from Start and retried by the sound thread while the client has not yet made the
// ring.
bool Recording::OpenRing() {
    ring_ = meetingcore::RecordRingReader::Open(instance_);
    if (ring_)
        ring_->CatchUp();
    return ring_ != nullptr;
}

void Recording::ReadSound(AudioFormat format) {
    bool missing = false;
    // Each sample is 16 bits, so a frame is 2 bytes per channel: 4 bytes for stereo.
    const int frameBytes = 2 * format.channels;
    while (!stopping_) {
        // Without a ring, the thread retries every 200 ms and prints the warning only on the first
        // miss.
        if (!ring_ && !OpenRing()) {
            if (!missing)
                std::fprintf(stderr,
                             "tandrel: the recording ring of instance %u is missing; no sound is "
                             "recorded until it comes\n",
                             instance_);
            missing = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        // The 100 ms timeout lets the loop see stopping_ even when no sound comes.
        auto block = ring_->ReadNext(std::chrono::milliseconds(100));
        // A block shorter than one frame is skipped, and a trailing partial frame is dropped by
        // the division. For example, 4098 bytes of stereo give 1024 frames.
        if (!block || block->size() < static_cast<std::size_t>(frameBytes))
            continue;
        std::string error;
        if (!screen_->InputSound(reinterpret_cast<const int16_t*>(block->data()),
                                 static_cast<int>(block->size()) / frameBytes, format.sampleRate,
                                 format.channels, &error))
            std::fprintf(stderr, "tandrel: sound was not recorded: %s\n", error.c_str());
    }
}

// The flag is set before the join so the sound thread leaves its loop. The result is true when
// there is no screen recording to stop.
bool Recording::Stop(std::string* error) {
    stopping_ = true;
    if (sound_.joinable())
        sound_.join();
    return !screen_ || screen_->Stop(error);
}

}  // namespace tandrel
