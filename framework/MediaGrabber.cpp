/*
 * Plays a media file as a live source. Open reads the file's info and starts a paced thread
 * running PlayLoop, which reads items in order, waits until each is due on a pause-aware clock,
 * and passes pictures to frame sinks and fixed-size sound blocks to audio data sinks. All play
 * state sits in play_ under mutex_. While playing, the position is startedAtMs plus the time since
 * started; otherwise it is pausedAtMs. Each Open and stop bumps a generation number, so a thread
 * from an earlier play sees it is stale and changes nothing. openMutex_ serializes Open and Close.
 */
#include "MediaGrabber.h"

#include <algorithm>

#include "PictureFrame.h"
#include "base/TextConv.h"
#include "base/Trace.h"

namespace kx::framework {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;
// playState values as kept in play_.info and reported by GetInfo.
constexpr int kStopped = 0;
constexpr int kPlaying = 1;
constexpr int kPaused = 2;
constexpr int kEnded = 3;
constexpr std::size_t kMaxPathUnits = 4096;
// How often a paused play looks whether it may go on.
constexpr auto kPausePoll = std::chrono::milliseconds(5);

// A file path of at most kMaxPathUnits UTF-16 units, in UTF-8.
std::string PathOf(const char16_t* file) {
    WBASELIB::WString path;
    // Copies up to the terminator, stopping after 4096 units, so a longer path is cut short.
    for (std::size_t i = 0; file[i] && i < kMaxPathUnits; ++i)
        path.push_back(file[i]);
    return WBASELIB::ToUtf8(path);
}

// Pictures per second of a file that does not say, and the most the encoder is asked for.
constexpr int kUnknownFrameRate = 25;
constexpr int kMaxEncodedFrameRate = 60;

int KnownFrameRate(int frameRate) {
    // A frame rate of 0 or below counts as 25.
    return frameRate > 0 ? frameRate : kUnknownFrameRate;
}

// Bit rate for a picture size: more for pictures above 720p.
int32_t BitRateFor(int width, int height) {
    // 1280×720 is 921,600 pixels; 1920×1080 gets 2,000,000 and 1280×720 itself gets 1,000,000.
    return width * height > 1280 * 720 ? 2'000'000 : 1'000'000;
}

long long Ms(int64_t ms) {
    return static_cast<long long>(ms);
}

}  // namespace

MediaGrabber::~MediaGrabber() {
    // Stops the play thread before the members PlayLoop uses are destroyed.
    player_.Stop();
}

KXRESULT MediaGrabber::QueryInterface(const Guid& iid, void** out) {
    if (!out)
        return KX_E_POINTER;
    *out = nullptr;
    if (iid == IID_IMediaGrabber || iid == IID_IKXUnknown)
        return Give<IMediaGrabber>(this, out);
    if (iid == IID_IVideoEncSource)
        return Give<IVideoEncSource>(this, out);
    if (iid == IID_IAudioEncSource)
        return Give<IAudioEncSource>(this, out);
    return KX_E_NOINTERFACE;
}

int MediaGrabber::Open(const char16_t* file, MediaGrabberInfo* info) {
    // info is cleared first, so every failure returns it empty. The StopPlay below runs even when
    // the new file fails to open, so a failed Open leaves nothing playing.
    if (info)
        *info = MediaGrabberInfo{};
    std::lock_guard opening(openMutex_);
    StopPlay();
    if (!file) {
        KX_TRACE("MediaGrabber::Open no file named.\n");
        return kFailed;
    }
    std::string error;
    std::shared_ptr<media::MediaFileReader> reader =
        media::MediaFileReader::Open(PathOf(file), &error);
    if (!reader) {
        KX_TRACE("MediaGrabber::Open %s\n", error.c_str());
        return kFailed;
    }
    const media::MediaFileInfo& found = reader->Info();
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // The new generation makes any still-pending wait of an earlier play return false.
        generation = ++play_.generation;
        play_.info = MediaGrabberInfo{};
        play_.info.hasAudio = found.hasAudio;
        play_.info.hasVideo = found.hasVideo;
        play_.info.durationMs = found.durationMs;
        play_.info.width = found.width;
        play_.info.height = found.height;
        play_.info.frameRate = found.frameRate;
        play_.info.playState = kPlaying;
        play_.started = PacedThread::Clock::now();
        play_.startedAtMs = 0;
        play_.pausedAtMs = 0;
        if (info)
            *info = play_.info;
    }
    KX_TRACE("MediaGrabber::Open audio %d, video %d (%dx%d at %d fps), %lld ms.\n", found.hasAudio,
             found.hasVideo, found.width, found.height, found.frameRate, Ms(found.durationMs));
    // The lambda holds the reader's shared_ptr, which keeps the reader alive for as long as the
    // thread runs.
    player_.Start(
        [this, reader, generation](PacedThread& thread) { PlayLoop(thread, *reader, generation); });
    return kOk;
}

int MediaGrabber::Close() {
    std::lock_guard opening(openMutex_);
    StopPlay();
    return kOk;
}

void MediaGrabber::StopPlay() {
    // Stop is called without mutex_ held; the play thread takes mutex_ in WaitUntilDue and
    // MarkEnded.
    player_.Stop();
    std::lock_guard lock(mutex_);
    ++play_.generation;  // a thread that stopped itself changes nothing any more
    play_.info = MediaGrabberInfo{};
}

int MediaGrabber::Request(int request) {
    std::lock_guard lock(mutex_);
    const auto now = PacedThread::Clock::now();
    // Pause freezes the current position. Resume restarts the clock from it: paused at 3000 ms and
    // resumed at time T, the position becomes 3000 plus the time since T. Pausing while paused or
    // ended, or resuming while playing, is refused.
    if (request == kMediaGrabberPause && play_.info.playState == kPlaying) {
        play_.pausedAtMs = PositionMs(now);
        play_.info.playState = kPaused;
        return kOk;
    }
    if (request == kMediaGrabberResume && play_.info.playState == kPaused) {
        play_.started = now;
        play_.startedAtMs = play_.pausedAtMs;
        play_.info.playState = kPlaying;
        return kOk;
    }
    KX_TRACE("MediaGrabber::Request %d refused in play state %d.\n", request, play_.info.playState);
    return kFailed;
}

int MediaGrabber::SetVolume(int volume) {
    if (volume < 0 || volume > 100) {
        KX_TRACE("MediaGrabber::SetVolume %d is outside 0-100.\n", volume);
        return kFailed;
    }
    // Read by DeliverSound, so a change applies from the next sound block.
    volume_.store(volume);
    return kOk;
}

int MediaGrabber::GetInfo(MediaGrabberInfo* info) {
    if (!info)
        return kFailed;
    std::lock_guard lock(mutex_);
    *info = play_.info;
    info->positionMs = ShownPositionMs(PacedThread::Clock::now());
    // info is filled even when nothing is playing, but the call then reports failure.
    return info->playState == kStopped ? kFailed : kOk;
}

// Expects mutex_ held. Stopped gives 0, paused or ended gives the frozen pausedAtMs, and playing
// adds the elapsed milliseconds to startedAtMs.
int64_t MediaGrabber::PositionMs(PacedThread::Clock::time_point now) const {
    if (play_.info.playState == kStopped)
        return 0;
    if (play_.info.playState != kPlaying)
        return play_.pausedAtMs;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - play_.started);
    return play_.startedAtMs + elapsed.count();
}

int64_t MediaGrabber::ShownPositionMs(PacedThread::Clock::time_point now) const {
    // The last items may reach a little past the end the file states.
    const int64_t position = PositionMs(now);
    // A duration of 0 or below is treated as unknown and nothing is clamped.
    return play_.info.durationMs > 0 ? std::min(position, play_.info.durationMs) : position;
}

int MediaGrabber::AddFrameSink(IVideoFrameSink* sink) {
    return frameSinks_.Add(sink) ? kOk : kFailed;
}

int MediaGrabber::RemoveFrameSink(IVideoFrameSink* sink) {
    return frameSinks_.Remove(sink) ? kOk : kFailed;
}

int MediaGrabber::GetVideoParam(VideoParam* param) {
    if (!param)
        return kFailed;
    std::lock_guard lock(mutex_);
    if (!play_.info.hasVideo)
        return kFailed;
    *param = VideoParam{};
    param->cameraId = kSourceId;
    param->width = play_.info.width;
    param->height = play_.info.height;
    // 0 fps becomes 25 and 120 becomes 60.
    param->captureFrameRate = std::min(KnownFrameRate(play_.info.frameRate), kMaxEncodedFrameRate);
    param->encoderFrameRate = param->captureFrameRate;
    param->quality = 100;
    param->bitRate = BitRateFor(play_.info.width, play_.info.height);
    param->switches[1] = param->switches[2] = param->switches[3] = 1;
    return kOk;
}

int MediaGrabber::AddDataSink(IAudioDataSink* sink) {
    return dataSinks_.Add(sink) ? kOk : kFailed;
}

int MediaGrabber::RemoveDataSink(IAudioDataSink* sink) {
    return dataSinks_.Remove(sink) ? kOk : kFailed;
}

void MediaGrabber::PlayLoop(PacedThread& thread, media::MediaFileReader& reader,
                            uint64_t generation) {
    // A picture waits for its own timestamp. Sound gathers in pending until a whole block of
    // kBlockSamples is there; each block waits for its start time, which then moves on 20 ms.
    // endMs is the latest end of any item, where a picture lasts 1000/frameRate ms, 40 ms at 25
    // fps. A false wait ends the loop at once and does not mark the play ended.
    const int frameRate = KnownFrameRate(reader.Info().frameRate);
    std::vector<int16_t> pending;  // sound not yet a whole block
    int64_t pendingStartMs = 0;
    int64_t endMs = 0;  // when the last item read has had its time
    while (std::optional<media::MediaItem> item = reader.Next()) {
        if (item->kind == media::MediaItem::Kind::Picture) {
            if (!WaitUntilDue(thread, item->timestampMs, generation))
                return;
            DeliverPicture(item->picture);
            endMs = std::max(endMs, item->timestampMs + 1000 / frameRate);
            continue;
        }
        if (pending.empty())
            pendingStartMs = item->timestampMs;
        pending.insert(pending.end(), item->samples.begin(), item->samples.end());
        endMs = std::max(endMs, item->timestampMs + item->DurationMs());
        while (pending.size() >= kBlockSamples) {
            if (!WaitUntilDue(thread, pendingStartMs, generation))
                return;
            std::vector<int16_t> block(pending.begin(), pending.begin() + kBlockSamples);
            pending.erase(pending.begin(), pending.begin() + kBlockSamples);
            DeliverSound(block);
            pendingStartMs += 20;
        }
    }
    if (!pending.empty()) {
        // Zero padding keeps every delivered block the same size.
        pending.resize(kBlockSamples, 0);  // the last block filled with silence
        if (!WaitUntilDue(thread, pendingStartMs, generation))
            return;
        DeliverSound(pending);
    }
    if (WaitUntilDue(thread, endMs, generation))
        MarkEnded(generation);
}

bool MediaGrabber::WaitUntilDue(PacedThread& thread, int64_t timestampMs, uint64_t generation) {
    for (;;) {
        PacedThread::Clock::time_point due;
        {
            std::lock_guard lock(mutex_);
            if (play_.generation != generation)
                return false;
            const auto now = PacedThread::Clock::now();
            if (play_.info.playState == kPlaying) {
                if (PositionMs(now) >= timestampMs)
                    return true;
                // Converts the position back to a clock time: with startedAtMs 3000 and an item at
                // 3500, it is due 500 ms after started. Each pass recomputes this, so a pause or
                // resume in the meantime is picked up.
                due = play_.started + std::chrono::milliseconds(timestampMs - play_.startedAtMs);
            } else {
                // While paused the loop polls every 5 ms instead of computing a due time.
                due = now + kPausePoll;
            }
        }
        if (!thread.SleepUntil(due))
            return false;
    }
}

void MediaGrabber::DeliverPicture(const media::I420Picture& picture) {
    // The frame carries the delivery time in microseconds on the clock's epoch, not the file's
    // timestamp.
    const VideoFrame frame = FrameOf(picture, std::chrono::duration_cast<std::chrono::microseconds>(
                                                  PacedThread::Clock::now().time_since_epoch())
                                                  .count());
    frameSinks_.ForEach([&](IVideoFrameSink* sink) { sink->OnVideoFrame(kSourceId, frame); });
}

void MediaGrabber::DeliverSound(std::vector<int16_t>& block) {
    const int volume = volume_.load();
    if (volume != 100) {
        // Integer scaling: 1000 at volume 50 becomes 500. The product stays within int, since
        // 32767 × 100 is well below its limit.
        for (int16_t& sample : block)
            sample = static_cast<int16_t>(sample * volume / 100);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    const auto size = static_cast<uint32_t>(block.size() * sizeof(int16_t));
    dataSinks_.ForEach([&](IAudioDataSink* sink) { sink->OnAudioData(bytes, size); });
}

void MediaGrabber::MarkEnded(uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (play_.generation != generation)
        return;
    // Freezes the position at the clamped end, so GetInfo keeps reporting it after the play ends.
    // Skipped when a newer play or a stop has taken over.
    play_.pausedAtMs = ShownPositionMs(PacedThread::Clock::now());
    play_.info.playState = kEnded;
    KX_TRACE("MediaGrabber::PlayLoop the file ended at %lld ms.\n", Ms(play_.pausedAtMs));
}

}  // namespace kx::framework
