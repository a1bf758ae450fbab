#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ListenerSet.h"
#include "PacedThread.h"
#include "RefCounted.h"
#include "kx/IMediaGrabber.h"
#include "media/MediaFileReader.h"

namespace kx::framework {

// Plays a media file into the meeting: a thread decodes it and hands its pictures to the frame
// sinks and its sound, in 20 ms blocks of 48 kHz mono, to the data sinks, each when its time
// stamp comes due on a clock that starts with the play and stands still while paused.
class MediaGrabber final : public RefCounted<IMediaGrabber, IVideoEncSource, IAudioEncSource> {
public:
    // The media id a shared file's pictures go out under (the camera id of its frames).
    static constexpr int32_t kSourceId = 240;
    static constexpr int kBlockSamples = media::MediaFileReader::kSampleRate / 50;

    MediaGrabber() = default;

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int Open(const char16_t* file, MediaGrabberInfo* info) override;
    int Close() override;
    int Request(int request) override;
    int SetVolume(int volume) override;
    int GetInfo(MediaGrabberInfo* info) override;

    int AddFrameSink(IVideoFrameSink* sink) override;
    int RemoveFrameSink(IVideoFrameSink* sink) override;
    int GetVideoParam(VideoParam* param) override;

    int AddDataSink(IAudioDataSink* sink) override;
    int RemoveDataSink(IAudioDataSink* sink) override;

private:
    // The play of one file; the playing thread changes it only while its generation is current.
    struct Play {
        uint64_t generation = 0;
        MediaGrabberInfo info;                   // hasAudio … frameRate of the file; playState
        PacedThread::Clock::time_point started;  // when the clock last started
        int64_t startedAtMs = 0;                 // the position it started from
        int64_t pausedAtMs = 0;                  // the position while paused or ended
    };

    ~MediaGrabber() override;

    // Stops the playing thread and forgets the file (under openMutex_).
    void StopPlay();
    // The position on the clock (under mutex_), and as GetInfo tells it.
    int64_t PositionMs(PacedThread::Clock::time_point now) const;
    int64_t ShownPositionMs(PacedThread::Clock::time_point now) const;
    void PlayLoop(PacedThread& thread, media::MediaFileReader& reader, uint64_t generation);
    // Waits until `timestampMs` is due; false when the thread is to end.
    bool WaitUntilDue(PacedThread& thread, int64_t timestampMs, uint64_t generation);
    void DeliverPicture(const media::I420Picture& picture);
    void DeliverSound(std::vector<int16_t>& block);
    void MarkEnded(uint64_t generation);

    ListenerSet<IVideoFrameSink> frameSinks_;
    ListenerSet<IAudioDataSink> dataSinks_;
    std::atomic<int> volume_{100};

    std::mutex openMutex_;  // one Open or Close at a time
    std::mutex mutex_;      // play_
    Play play_;
    ThreadSlot player_;
};

}  // namespace kx::framework
