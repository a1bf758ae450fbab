#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "base/WString.h"
#include "kx/IAudioComponent.h"
#include "kx/IComponentFactory.h"
#include "kx/IMediaProcessor.h"
#include "kx/IStreamComponents.h"
#include "kx/IWNetwork.h"
#include "kx/KXPtr.h"
#include "platform/LocalTime.h"
#include "records/RecordRequest.h"
#include "stream/IMediaDataInput.h"
#include "stream/RecordRing.h"
#include "stream/StreamCommands.h"
#include "stream/StreamMsgProcessor.h"
#include "stream/StreamRing.h"

namespace meetingcore {

class IMeetingDataContainer;

// Records the meeting to a local file, with the local screen recorder or through the recording
// helper, and pushes it live through the helper. It takes the meeting's sound from the audio
// component and the decoded pictures from the media processor, and hands them to the recorder,
// the recording ring and the stream rings the helper reads.
class MediaStreamManager final : public IMediaDataInput,
                                 public kx::IAudioSourceSink,
                                 public kx::IMediaDataSink {
public:
    // Feed flags.
    static constexpr uint32_t kFeedLocalRecorder = 1;
    static constexpr uint32_t kFeedRecordRing = 2;
    static constexpr uint32_t kFeedLiveAudio = 4;
    // Recording states.
    static constexpr int kStateIdle = 0;
    static constexpr int kStatePaused = 1;
    static constexpr int kStateRecording = 2;
    // Recording modes.
    static constexpr int kModeHelper = 2;
    // Recording kinds.
    static constexpr int kKindMp4 = 2;
    static constexpr int kKindWmv = 3;
    static constexpr int kKindWma = 4;
    // A recording needs more free bytes than this on the folder's file system.
    static constexpr uint64_t kMinFreeBytes = 524288000;
    // The longest block of sound that is fed.
    static constexpr uint32_t kMaxAudioBlock = 2048;
    // Audio sources with their own paths.
    static constexpr uint32_t kSourceSharedMedia = 240;
    static constexpr uint32_t kSourceGroup = 242;
    // The longest file name, in characters.
    static constexpr std::size_t kMaxFileName = 260;

    // Results of StartRecord besides 0.
    static constexpr int kErrorBusy = 1;           // a recording runs already
    static constexpr int kErrorDiskSpace = 2;      // 500 MiB or less free
    static constexpr int kErrorNoMedia = 3;        // neither audio nor video
    static constexpr int kErrorHelper = 4;         // the helper could not be asked
    static constexpr int kErrorRecorderCreate = 5;
    static constexpr int kErrorRecorderStart = 6;
    // A recording or push that ran on a helper that was started again.
    static constexpr int kErrorHelperRestarted = 7;
    // Results of StartPushLive besides 0.
    static constexpr int kErrorLiveBusy = 1;
    static constexpr int kErrorLiveAddress = 2;  // no push address

    using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::filesystem::path&)>;
    using RecordListener = std::function<void(int state, const WBASELIB::WString& file, int result)>;
    using LiveResultCallback = std::function<void(int result)>;
    using LiveEndCallback = std::function<void(int reason)>;

    struct Options {
        StreamMsgProcessor::Options processor;
        FreeSpaceProbe freeSpace;                   // statvfs when empty
        std::function<platform::CivilTime()> clock;  // local time when empty
        // Without a processor the manager records only with the local recorder (tests).
        bool withProcessor = true;
    };

    MediaStreamManager(kx::IComponentFactory* factory, kx::IWNetwork* network, Options options);
    MediaStreamManager(kx::IComponentFactory* factory, kx::IWNetwork* network)
        : MediaStreamManager(factory, network, Options{}) {}
    MediaStreamManager(const MediaStreamManager&) = delete;
    MediaStreamManager& operator=(const MediaStreamManager&) = delete;
    ~MediaStreamManager();

    // Starts the helper's processor (the instance number becomes its port) and makes the stream
    // rings of keys 1, 2, 3, 5 and 6.
    bool Init(IMeetingDataContainer* container, kx::IAudioComponent* audio);
    // Stops recording and live push, leaves the media processor and ends the helper.
    void Release();

    // The media processor whose decoded pictures and sound feed the rings (none clears).
    void SetMediaProcessor(kx::IMediaProcessor* processor);
    // A remote stream started or stopped being received.
    void ReportRecvStream(uint32_t userId, int mediaType, int mediaId, bool receiving);

    int StartRecord(const RecordRequest& request);
    void StopRecord();
    void PauseRecord();
    void RestoreRecord();
    int GetRecordState() const { return recordState_.load(); }
    int GetRecordMode() const { return recordMode_.load(); }
    WBASELIB::WString GetRecordFile() const;
    // Seconds recorded: the helper's report in helper mode, the time kept here otherwise.
    int GetRecordTime() const;
    void SetRecordListener(RecordListener listener);

    int StartPushLive(const LivePushRequest& request, LiveResultCallback result,
                      LiveEndCallback end);
    void StopPushLive();
    // 0 idle, 1 asked, 2 pushing (the live action's states).
    int GetPushLiveState() const { return liveState_.load(); }
    int GetPushLiveTime() const;
    // The record time the helper reported last.
    int GetMediaStreamLastTime();

    bool CreatAudioGroupComponent();
    void SaveAudioSource();

    uint32_t FeedFlags() const { return feedFlags_.load(); }
    uint16_t Instance() const { return instance_; }
    StreamMsgProcessor* Processor() const { return processor_.get(); }
    // The video inputs of the running push, in the order the helper was told of them.
    std::vector<stream::LiveInput> LiveVideoInputs() const;

    // IMediaDataInput: screen pictures (type 3) and whiteboard pages for the rings.
    int InputMediaData(int mediaType, uint8_t mediaId, uint32_t size, uint32_t byteCount,
                       const uint8_t* data) override;
    int InputWhiteBoardData(uint32_t size, uint32_t byteCount, const uint8_t* data) override;
    bool SetWhiteBoardStream(bool on, int width, int height) override;

    // IAudioSourceSink: the meeting's sound.
    void OnAudioSourceData(const uint8_t* data, uint32_t size, uint32_t sourceId) override;
    // IMediaDataSink: decoded pictures and sound of the media processor.
    void OnMediaData(int mediaType, int mediaId, const uint8_t* data, uint32_t size,
                     uint32_t value, uint32_t secondValue) override;

    // The pieces of a recording request, on their own.
    static kx::RecorderParams BuildRecorderParams(const RecordRequest& request, bool hasAudio,
                                                  const kx::AudioWaveFormat& format,
                                                  int screenWidth, int screenHeight);
    static WBASELIB::WString RecordFileName(const WBASELIB::WString& folder, int kind,
                                            const platform::CivilTime& time);
    // The ring key of a stream.
    static int InputKey(int mediaType, int mediaId);

private:
    struct Stream {
        uint32_t userId = 0;
        int mediaType = 0;
        int mediaId = 0;
        friend bool operator<(const Stream& a, const Stream& b) {
            return std::tie(a.userId, a.mediaType, a.mediaId) <
                   std::tie(b.userId, b.mediaType, b.mediaId);
        }
    };
    struct LiveStream {
        Stream stream;
        int handle = 0;
    };

    void WriteRing(int key, int mediaType, int mediaId, uint32_t value, const uint8_t* data,
                   uint32_t size, uint32_t secondValue);
    void AttachAudio();
    void ReleaseStep();
    // Pause (true) or restore: only from the state it leaves.
    void SwitchPause(bool pause);
    void OnStartRecordResult(int result);
    void OnStartPushLiveResult(int context, int result);
    void OnHelperRestarted();
    void AnnounceInput(const Stream& stream);
    void WithdrawInput(const Stream& stream);
    void SendLayout();
    void NotifyRecord(int state, int result);
    stream::LivePushCommand LiveCommand() const;
    kx::IAudioStreamTap* AudioTap();

    kx::IComponentFactory* factory_;
    kx::IWNetwork* network_;
    Options options_;
    IMeetingDataContainer* container_ = nullptr;
    kx::KXPtr<kx::IAudioComponent> audio_;
    kx::KXPtr<kx::IAudioStreamTap> audioTap_;
    bool audioAttached_ = false;
    kx::KXPtr<kx::IAudioGroup> audioGroup_;
    kx::KXPtr<kx::IMediaDataTap> mediaTap_;
    std::shared_ptr<StreamMsgProcessor> processor_;
    uint16_t instance_ = 0;

    std::atomic<uint32_t> feedFlags_{0};
    std::atomic<int> recordMode_{0};
    std::atomic<int> recordState_{kStateIdle};
    kx::AudioWaveFormat captureFormat_;

    // The recorder and the recording ring, used by the sound thread.
    mutable std::mutex feedLock_;
    kx::KXPtr<kx::IScreenRecorder> recorder_;
    std::unique_ptr<RecordRing> recordRing_;
    WBASELIB::WString recordFile_;
    std::chrono::steady_clock::time_point recordStarted_;
    std::chrono::steady_clock::duration recordedBefore_{};
    RecordListener recordListener_;

    // The input-stream table and the live push, under the manager's lock.
    mutable std::mutex lock_;
    std::map<int, std::unique_ptr<StreamRing>> rings_;
    std::set<Stream> receiving_;  // the streams received now
    std::vector<LiveStream> liveInputs_;
    bool whiteboardStream_ = false;
    bool screenStream_ = false;
    LivePushRequest liveRequest_;
    LiveResultCallback liveResult_;
    LiveEndCallback liveEnd_;
    int liveContext_ = 0;
    uint32_t localUserId_ = 0;
    std::atomic<int> liveState_{0};
    std::chrono::steady_clock::time_point liveStarted_;
};

}  // namespace meetingcore
