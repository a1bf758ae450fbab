#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/MediaWriter.h"
#include "media/ScreenCapture.h"

namespace media {

// A clock that stands still while paused: the time a recording has been running.
class PausableClock {
public:
    using Clock = std::chrono::steady_clock;

    void Start();
    // Pause(true) stops the clock, Pause(false) lets it run on from where it stood.
    void Pause(bool on);
    bool Paused() const;
    int64_t ElapsedMs() const;

private:
    mutable std::mutex mutex_;
    Clock::duration before_{};  // run before the current stretch
    Clock::time_point since_{};
    bool running_ = false;
};

struct ScreenRecordingSettings {
    std::string path;  // the file; its container by RecordingContainer
    bool mp4 = true;
    bool hasVideo = true;
    bool hasAudio = true;
    // The area of the screen; a width or height of 0 or less takes the whole screen. Clipped to
    // the screen.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int frameRate = 10;
    int videoBitrate = 1000000;
    int sampleRate = 48000;  // of the file's sound
    int channels = 1;
    int audioBitrate = 64000;
    // The X11 display to read ("" or one that cannot be opened: the generated desktop).
    std::string display;
};

// A recording of a screen area and the sound it is given into one file: the area is captured on
// a thread of its own at the frame rate and written with the recording clock, which stands
// still while paused, so the file's time line has no gap for a pause. Sound given while paused
// is dropped.
class ScreenRecording {
public:
    static std::unique_ptr<ScreenRecording> Start(const ScreenRecordingSettings& settings,
                                                  std::string* error);
    ~ScreenRecording();
    ScreenRecording(const ScreenRecording&) = delete;
    ScreenRecording& operator=(const ScreenRecording&) = delete;

    void Pause(bool on);
    bool Paused() const { return clock_.Paused(); }
    // Interleaved 16-bit sound; false with the reason when the writer refused it.
    bool InputSound(const int16_t* samples, int frames, int sampleRate, int channels,
                    std::string* error = nullptr);
    // Stops the capture and finishes the file. Idempotent; the first outcome is kept.
    bool Stop(std::string* error = nullptr);

    int64_t RecordedMs() const { return clock_.ElapsedMs(); }
    Container GetContainer() const { return container_; }
    // The size of the recorded pictures (0 × 0 without video).
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    ScreenRecording() = default;
    void CaptureLoop();

    Container container_ = Container::Mp4;
    int width_ = 0;
    int height_ = 0;
    int left_ = 0;
    int top_ = 0;
    int frameRate_ = 10;
    std::unique_ptr<ScreenSource> screen_;
    std::unique_ptr<MediaWriter> writer_;
    PausableClock clock_;

    std::mutex stopMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool stopped_ = false;
    bool stopResult_ = true;
    std::string stopError_;
    std::atomic<bool> captureFailed_{false};
    std::thread capture_;
};

}  // namespace media
