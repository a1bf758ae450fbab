#pragma once

#include <memory>
#include <mutex>

#include "RefCounted.h"
#include "kx/IStreamComponents.h"
#include "media/ScreenRecording.h"

namespace kx::framework {

// The local screen recorder: the parameters' screen area (the X11 screen named by DISPLAY, the
// generated desktop without one) captured at their frame rate and the sound it is given, written
// into one file by the media toolkit's screen recording.
class ScreenRecorder final : public RefCounted<IScreenRecorder> {
public:
    ScreenRecorder() = default;

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int Start(const RecorderParams& params, const char16_t* fileName) override;
    int Pause(int on) override;
    int Stop() override;
    int InputAudio(const uint8_t* data, uint32_t size) override;

private:
    ~ScreenRecorder() override;

    std::mutex mutex_;  // guards the recording's start and end against the sound's thread
    std::shared_ptr<media::ScreenRecording> recording_;
    int sampleRate_ = 0;
    int channels_ = 0;
};

}  // namespace kx::framework
