/*
 * Records a screen area and the sound it is given into a MediaWriter, timed by a PausableClock.
 * Start opens the source and the writer, starts the clock and, with video, a capture thread;
 * InputSound writes sound on the caller's thread. stopMutex_ guards stopping_, stopped_ and the
 * stored stop outcome. wake_ lets Stop cut short the capture thread's wait between pictures,
 * before the thread is joined and the writer finished.
 */
#include "ScreenRecording.h"

#include <algorithm>

#include "base/Trace.h"

namespace media {

void PausableClock::Start() {
    std::lock_guard lock(mutex_);
    // before_ is cleared so that a restarted clock counts from zero.
    before_ = {};
    since_ = Clock::now();
    running_ = true;
}

// A repeated Pause(true) or Pause(false) changes nothing. Running 5 s, pausing 2 s, then running 3
// s leaves before_ at 5 s during the pause and ElapsedMs at 8000 at the end.
void PausableClock::Pause(bool on) {
    std::lock_guard lock(mutex_);
    if (on && running_) {
        before_ += Clock::now() - since_;
        running_ = false;
    } else if (!on && !running_) {
        since_ = Clock::now();
        running_ = true;
    }
}

bool PausableClock::Paused() const {
    std::lock_guard lock(mutex_);
    return !running_;
}

int64_t PausableClock::ElapsedMs() const {
    std::lock_guard lock(mutex_);
    const Clock::duration run = before_ + (running_ ? Clock::now() - since_ : Clock::duration{});
    return std::chrono::duration_cast<std::chrono::milliseconds>(run).count();
}

std::unique_ptr<ScreenRecording> ScreenRecording::Start(const ScreenRecordingSettings& settings,
                                                        std::string* error) {
    std::unique_ptr<ScreenRecording> recording(new ScreenRecording());
    recording->container_ = RecordingContainer(settings.mp4, settings.hasVideo, settings.path);
    // A WMA container turns video off even when hasVideo is set.
    const bool video = settings.hasVideo && recording->container_ != Container::Wma;
    WriterSettings writer;
    writer.container = recording->container_;
    writer.target = settings.path;
    writer.video = video;
    writer.audio = settings.hasAudio;
    // Keeping the rate within 1..60 keeps the capture period positive; bitrates of 0 or less take
    // the defaults.
    writer.frameRate = std::clamp(settings.frameRate, 1, 60);
    writer.videoBitrate = settings.videoBitrate > 0 ? settings.videoBitrate : 1000000;
    writer.sampleRate = settings.sampleRate;
    writer.channels = settings.channels;
    writer.audioBitrate = settings.audioBitrate > 0 ? settings.audioBitrate : 64000;
    if (video) {
        recording->screen_ = OpenScreen(settings.display, 0);
        const int screenWidth = recording->screen_->Width();
        const int screenHeight = recording->screen_->Height();
        int left = std::clamp(settings.left, 0, screenWidth);
        int top = std::clamp(settings.top, 0, screenHeight);
        int width = settings.width > 0 ? settings.width : screenWidth;
        int height = settings.height > 0 ? settings.height : screenHeight;
        // On a 1280×720 screen, left 1200 with width 0 gives min(1280, 80) = 80. Left 1280 leaves
        // width 0 and is refused.
        width = std::min(width, screenWidth - left) & ~1;
        height = std::min(height, screenHeight - top) & ~1;
        if (width < 2 || height < 2) {
            if (error)
                *error = "the capture area lies outside the screen (" +
                         recording->screen_->Describe() + ", " + std::to_string(screenWidth) + "x" +
                         std::to_string(screenHeight) + ")";
            return nullptr;
        }
        recording->left_ = left;
        recording->top_ = top;
        recording->width_ = width;
        recording->height_ = height;
        recording->frameRate_ = writer.frameRate;
        writer.width = width;
        writer.height = height;
    }
    recording->writer_ = MediaWriter::Open(writer, error);
    if (!recording->writer_)
        return nullptr;
    // The clock starts once the writer is open, and the thread starts last, after every field it
    // reads is set.
    recording->clock_.Start();
    if (video)
        recording->capture_ = std::thread([r = recording.get()] { r->CaptureLoop(); });
    return recording;
}

// Stop joins the capture thread before the members it uses are destroyed.
ScreenRecording::~ScreenRecording() {
    Stop();
}

void ScreenRecording::CaptureLoop() {
    using Clock = std::chrono::steady_clock;
    // At 10 pictures a second the period is 100000 µs.
    const auto period = std::chrono::microseconds(1000000 / frameRate_);
    auto next = Clock::now();
    std::unique_lock lock(stopMutex_);
    while (!stopping_) {
        // The lock is held only to test stopping_ and to wait, so Stop and InputSound are not held
        // up by a capture.
        lock.unlock();
        if (!clock_.Paused()) {
            const int64_t ms = clock_.ElapsedMs();
            if (const ArgbView* picture = screen_->Capture()) {
                // The crop is clipped again against the picture taken, and a crop under 2×2 is
                // skipped.
                PictureView view = PictureView::Bgra(
                    picture->data + static_cast<std::size_t>(top_) * picture->stride + left_ * 4,
                    std::min(width_, picture->width - left_),
                    std::min(height_, picture->height - top_), picture->stride);
                std::string error;
                if (view.width >= 2 && view.height >= 2 &&
                    !writer_->WritePicture(view, ms, &error) && !captureFailed_.exchange(true))
                    KX_TRACE("ScreenRecording: a picture was not written: %s\n", error.c_str());
            }
        }
        next += period;
        const auto now = Clock::now();
        if (next < now)
            next = now;  // fell behind: no burst to catch up
        lock.lock();
        // Wakes at `next`, or at once when Stop sets stopping_ and notifies.
        wake_.wait_until(lock, next, [this] { return stopping_; });
    }
}

void ScreenRecording::Pause(bool on) {
    clock_.Pause(on);
}

bool ScreenRecording::InputSound(const int16_t* samples, int frames, int sampleRate, int channels,
                                 std::string* error) {
    // Sound while paused or stopping is dropped and still counts as success.
    if (clock_.Paused())
        return true;
    {
        std::lock_guard lock(stopMutex_);
        if (stopping_)
            return true;
    }
    return writer_->WriteSound(samples, frames, sampleRate, channels, error);
}

bool ScreenRecording::Stop(std::string* error) {
    {
        std::lock_guard lock(stopMutex_);
        // A later call returns the stored outcome without touching the writer again.
        if (stopped_) {
            if (!stopResult_ && error)
                *error = stopError_;
            return stopResult_;
        }
        stopping_ = true;
    }
    clock_.Pause(true);  // the recorded time ends here
    wake_.notify_all();
    if (capture_.joinable())
        capture_.join();
    std::string text;
    // A recording with no writer counts as stopped without error.
    const bool result = !writer_ || writer_->Finish(&text);
    std::lock_guard lock(stopMutex_);
    stopped_ = true;
    stopResult_ = result;
    stopError_ = text;
    if (!result && error)
        *error = text;
    return result;
}

}  // namespace media
