/*
 * Start checks the parameters and the file name, builds the toolkit's settings and starts one
 * recording under mutex_; Pause, Stop and InputAudio act on that recording. Stop and InputAudio
 * take their own reference to it under the lock and then work without the lock. The destructor's
 * Stop ends any recording still running.
 */
#include "ScreenRecorder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/TextConv.h"
#include "base/Trace.h"

namespace kx::framework {

KXRESULT ScreenRecorder::QueryInterface(const Guid& iid, void** out) {
    return Offer<IScreenRecorder>(this, IID_IScreenRecorder, iid, out);
}

ScreenRecorder::~ScreenRecorder() {
    Stop();
}

int ScreenRecorder::Start(const RecorderParams& params, const char16_t* fileName) {
    if (!fileName || !*fileName) {
        KX_TRACE("ScreenRecorder::Start without a file name.\n");
        return -1;
    }
    // The caller states the structure's size; any other value is refused before any other field is
    // used.
    if (params.Size != static_cast<int32_t>(sizeof(RecorderParams))) {
        KX_TRACE("ScreenRecorder::Start parameters of %d bytes are not known.\n", params.Size);
        return -1;
    }
    // Only 16-bit sound is accepted, which matches InputAudio treating its bytes as int16 samples.
    if (params.HasAudio && params.BitsPerSample != 16) {
        KX_TRACE("ScreenRecorder::Start sound of %d bits is not recorded.\n", params.BitsPerSample);
        return -1;
    }
    media::ScreenRecordingSettings settings;
    settings.path = WBASELIB::ToUtf8(fileName);
    settings.mp4 = params.MP4 != 0;
    settings.hasVideo = params.HasVideo != 0;
    settings.hasAudio = params.HasAudio != 0;
    settings.left = params.CapLeft;
    settings.top = params.CapTop;
    settings.width = params.CapWidth;
    settings.height = params.CapHeight;
    settings.frameRate = params.VideoFrameRate;
    settings.videoBitrate = params.VideoBitrate;
    settings.sampleRate = params.AudioSampleRate;
    settings.channels = params.AudioChannels;
    settings.audioBitrate = params.AudioBitrate;
    const char* display = std::getenv("DISPLAY");
    settings.display = display ? display : "";

    std::lock_guard lock(mutex_);
    // One recording at a time: a second Start fails and leaves the first one running.
    if (recording_) {
        KX_TRACE("ScreenRecorder::Start while a recording runs.\n");
        return -1;
    }
    std::string error;
    auto recording = media::ScreenRecording::Start(settings, &error);
    if (!recording) {
        KX_TRACE("ScreenRecorder::Start %s: %s.\n", settings.path.c_str(), error.c_str());
        return -1;
    }
    KX_TRACE("ScreenRecorder::Start %s (%s).\n", settings.path.c_str(),
             media::ContainerName(recording->GetContainer()));
    recording_ = std::move(recording);
    // The rate and channel count are kept for InputAudio, which reads them together with the
    // recording under the same lock.
    sampleRate_ = params.AudioSampleRate;
    channels_ = params.AudioChannels;
    return 0;
}

int ScreenRecorder::Pause(int on) {
    std::lock_guard lock(mutex_);
    if (!recording_)
        return -1;
    recording_->Pause(on != 0);
    return 0;
}

int ScreenRecorder::Stop() {
    std::shared_ptr<media::ScreenRecording> recording;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock ends the recording for later Pause and InputAudio calls, while
        // the file itself is finished outside the lock. A second Stop finds nothing and returns
        // -1.
        recording.swap(recording_);
    }
    if (!recording)
        return -1;
    std::string error;
    if (!recording->Stop(&error)) {
        KX_TRACE("ScreenRecorder::Stop the file is not whole: %s.\n", error.c_str());
        return -1;
    }
    return 0;
}

int ScreenRecorder::InputAudio(const uint8_t* data, uint32_t size) {
    std::shared_ptr<media::ScreenRecording> recording;
    int rate = 0;
    int channels = 0;
    {
        std::lock_guard lock(mutex_);
        recording = recording_;
        rate = sampleRate_;
        channels = channels_;
    }
    if (!recording || !data || channels < 1)
        return -1;
    // One frame holds a 16-bit sample per channel. With 2 channels that is 4 bytes, so 4410 bytes
    // make 2205 samples and 1102 frames; the last 2 bytes are copied but not counted.
    const uint32_t frameBytes = 2u * static_cast<uint32_t>(channels);
    // Less than one frame is accepted and dropped.
    if (size < frameBytes)
        return 0;
    // The sound may come on any thread: an aligned copy of its samples.
    std::vector<int16_t> samples(size / 2);
    std::memcpy(samples.data(), data, samples.size() * 2);
    std::string error;
    if (!recording->InputSound(samples.data(), static_cast<int>(size / frameBytes), rate, channels,
                               &error)) {
        KX_TRACE("ScreenRecorder::InputAudio %s.\n", error.c_str());
        return -1;
    }
    return 0;
}

}  // namespace kx::framework
