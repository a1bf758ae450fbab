#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <tinyxml.h>

#include "media/ScreenRecording.h"
#include "stream/RecordRing.h"

namespace tandrel {

// The start-recording command: the recorder parameters and the file.
struct RecordRequest {
    bool hasVideo = false;
    int capLeft = 0;
    int capTop = 0;
    int capWidth = 0;
    int capHeight = 0;
    int frameRate = 10;
    int videoBitrate = 1000000;
    bool hasAudio = false;
    int sampleRate = 48000;
    int channels = 1;
    int bitsPerSample = 16;
    int audioBitrate = 64000;
    bool mp4 = false;
    std::string path;

    static std::optional<RecordRequest> Parse(const TiXmlElement& cmd, std::string* error);
};

// The audio-format command: what the recording ring carries.
struct AudioFormat {
    int channels = 1;
    int sampleRate = 48000;
    int bitsPerSample = 16;

    static std::optional<AudioFormat> Parse(const TiXmlElement& cmd, std::string* error);
};

// A recording by the helper: the screen area through the shared screen recording, the sound
// from the instance's recording ring on a thread of its own.
class Recording {
public:
    // `ringFormat`: the last audio format the client gave (none: the request's).
    static std::unique_ptr<Recording> Start(const RecordRequest& request,
                                            const std::optional<AudioFormat>& ringFormat,
                                            uint32_t instance, const std::string& display,
                                            std::string* error);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    void Pause(bool on) { screen_->Pause(on); }
    bool Paused() const { return screen_->Paused(); }
    bool Stop(std::string* error);
    int64_t RecordedMs() const { return screen_->RecordedMs(); }
    media::Container GetContainer() const { return screen_->GetContainer(); }

private:
    Recording() = default;
    void ReadSound(AudioFormat format);

    // Opens the recording ring at the writer's place (what was written before is not this
    // recording's); false when the client has not made it.
    bool OpenRing();

    std::unique_ptr<media::ScreenRecording> screen_;
    std::unique_ptr<meetingcore::RecordRingReader> ring_;  // the sound thread's once it runs
    std::atomic<bool> stopping_{false};
    std::thread sound_;
    uint32_t instance_ = 0;
};

}  // namespace tandrel
