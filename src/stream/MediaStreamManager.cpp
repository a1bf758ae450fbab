/*
 * Feeds the meeting's sound and pictures to a recording and a live push. Sound comes from the
 * audio component's tap (OnAudioSourceData); pictures come from the media processor's tap
 * (OnMediaData) and the shared content (InputMediaData). feedFlags_ says which consumers take
 * sound, and ReleaseStep detaches the tap once none do. A recording runs in a local
 * screen-recorder component or in the helper behind StreamMsgProcessor, which also runs the push.
 * Pictures go to per-kind stream rings, each picture stream is announced to the helper as an
 * input, and the whole layout is resent on every change.
 */
#include "stream/MediaStreamManager.h"

#include <algorithm>
#include <cstdio>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "core/IMeetingConfig.h"
#include "core/IMeetingDataContainer.h"
#include "model/IUserManager.h"
#include "platform/DiskSpace.h"
#include "platform/ScreenSize.h"

namespace meetingcore {

namespace {

using Clock = std::chrono::steady_clock;
using stream::LiveInput;

// Stream-ring keys made when the manager starts.
constexpr int kInitialKeys[] = {stream::kKindAudio, stream::kKindVideo, stream::kKindScreen,
                                stream::kKindMediaVideo, stream::kKindWhiteboard};
// The canvas of a push whose settings name none.
constexpr int kDefaultCanvasWidth = 1280;
constexpr int kDefaultCanvasHeight = 720;

// The video frame rate and bit rate that BuildRecorderParams puts into the recorder's parameters.
struct Quality {
    int frameRate;
    int bitRate;
};

// Level 2 gives 10 frames at 1,000,000 and level 3 gives 15 frames at 1,500,000. Any other level,
// 0 and negatives included, falls back to 6 frames at 500,000.
Quality QualityOf(int level) {
    switch (level) {
        case 2: return {10, 1000000};
        case 3: return {15, 1500000};
        default: return {6, 500000};
    }
}

}  // namespace

// factory_ may be null, in which case the local recorder and CreatAudioGroupComponent fail. A null
// network_ leaves Init without a helper.
MediaStreamManager::MediaStreamManager(kx::IComponentFactory* factory, kx::IWNetwork* network,
                                       Options options)
    : factory_(factory), network_(network), options_(std::move(options)) {}

// Release ends any recording and push and detaches from the taps before the members are destroyed.
MediaStreamManager::~MediaStreamManager() {
    Release();
}

// Maps a media type and id to a ring key. Audio with id 240 gives kKindMediaAudio, audio with 253
// gives kKindScreenAudio, and any other audio gives kKindAudio. Video with 240 gives
// kKindMediaVideo, and other video gives kKindVideo. Any other media type is used as its own key.
int MediaStreamManager::InputKey(int mediaType, int mediaId) {
    if (mediaType == kx::kMediaTypeAudio) {
        if (mediaId == 240) {
            return stream::kKindMediaAudio;
        }
        return mediaId == 253 ? stream::kKindScreenAudio : stream::kKindAudio;
    }
    if (mediaType == kx::kMediaTypeVideo) {
        return mediaId == 240 ? stream::kKindMediaVideo : stream::kKindVideo;
    }
    return mediaType;
}

// The helper is set up before the rings because each ring is created with instance_, which becomes
// the helper's listen port once the helper runs. Keys that already have a ring are kept, so a
// second Init only adds missing rings. A helper that fails to init is released and not kept. Init
// always returns true.
bool MediaStreamManager::Init(IMeetingDataContainer* container, kx::IAudioComponent* audio) {
    container_ = container;
    audio_ = kx::KXPtr<kx::IAudioComponent>(audio);
    if (audio_) {
        audio_->QueryInterface(kx::IID_IAudioStreamTap, audioTap_.PutVoid());
    }
    if (options_.withProcessor && network_ && !processor_) {
        auto processor = std::make_shared<StreamMsgProcessor>();
        if (processor->Init(network_, options_.processor)) {
            instance_ = processor->ListenPort();
            // The listener captures this, which is why Release releases the processor before the
            // manager goes.
            processor->SetRestartListener([this] { OnHelperRestarted(); });
            processor_ = std::move(processor);
        } else {
            processor->Release();
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (int key : kInitialKeys) {
        if (rings_.count(key) == 0) {
            if (auto ring = StreamRing::Create(static_cast<uint8_t>(key), instance_)) {
                rings_[key] = std::move(ring);
            }
        }
    }
    return true;
}

// The stops come first because they still send to the helper. The processor is released after
// them, and the rings only after that.
void MediaStreamManager::Release() {
    StopRecord();
    StopPushLive();
    SetMediaProcessor(nullptr);
    if (processor_) {
        processor_->Release();
        processor_.reset();
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        rings_.clear();
    }
    audioTap_.Reset();
    audio_.Reset();
}

// Detaches from the previous tap first, so passing null only detaches. A processor without the
// media-data tap leaves mediaTap_ empty.
void MediaStreamManager::SetMediaProcessor(kx::IMediaProcessor* processor) {
    if (mediaTap_) {
        mediaTap_->RemoveMediaDataSink(this);
        mediaTap_.Reset();
    }
    if (processor &&
        processor->QueryInterface(kx::IID_IMediaDataTap, mediaTap_.PutVoid()) >= 0 && mediaTap_) {
        mediaTap_->AddMediaDataSink(this);
    }
}

// ---- Recording ---------------------------------------------------------------------------------

kx::RecorderParams MediaStreamManager::BuildRecorderParams(const RecordRequest& request,
                                                           bool hasAudio,
                                                           const kx::AudioWaveFormat& format,
                                                           int screenWidth, int screenHeight) {
    // The mp4 and wmv kinds carry video. Any other kind records sound only and so needs an audio
    // component.
    kx::RecorderParams p;
    p.HasVideo = request.Kind == kKindMp4 || request.Kind == kKindWmv ? 1 : 0;
    p.Profile = request.Profile;
    p.ClipUponWnd = static_cast<int32_t>(request.ClipWindow);
    p.CapWnd = static_cast<int32_t>(request.CaptureWindow);
    // Area mode 3 records the request's rectangle, with its right and bottom copied as width and
    // height. Other modes take the screen size passed in.
    if (request.AreaMode == 3) {
        p.CapLeft = request.Area.left;
        p.CapTop = request.Area.top;
        p.CapWidth = request.Area.right;
        p.CapHeight = request.Area.bottom;
    } else {
        p.CapWidth = screenWidth;
        p.CapHeight = screenHeight;
    }
    const Quality quality = QualityOf(request.Quality);
    p.VideoFrameRate = quality.frameRate;
    p.VideoBitrate = quality.bitRate;
    p.HasAudio = hasAudio ? 1 : 0;
    p.AudioSampleRate = static_cast<int32_t>(format.samplesPerSec);
    p.AudioChannels = format.channels;
    p.BitsPerSample = format.bitsPerSample;
    // Example: a 44100 Hz capture gets 32000 and a 48000 Hz one gets 64000.
    p.AudioBitrate = format.samplesPerSec < 48000 ? 32000 : 64000;
    p.MP4 = request.Kind == kKindMp4 ? 1 : 0;
    return p;
}

// Example: folder "rec/" and kind wmv give "rec/YYYY-MM-DD-hh-mm-ss.wmv", each field of the time
// zero-padded.
WBASELIB::WString MediaStreamManager::RecordFileName(const WBASELIB::WString& folder, int kind,
                                                     const platform::CivilTime& t) {
    std::string base = WBASELIB::ToUtf8(folder);
    // One trailing separator is dropped so that "rec/" and "rec" give the same name.
    if (!base.empty() && (base.back() == '/' || base.back() == '\\')) {
        base.pop_back();
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d-%02d-%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    WBASELIB::WString name = WBASELIB::FromUtf8(base + "/" + stamp);
    // The cut is made before the extension, so the extension is kept. The whole name may be up to
    // four characters longer than kMaxFileName.
    if (name.size() > kMaxFileName) {
        name.resize(kMaxFileName);
    }
    switch (kind) {
        case kKindWmv: return name + u".wmv";
        case kKindWma: return name + u".wma";
        default: return name + u".mp4";
    }
}

// Returns 0 or a kError code, and only an idle manager starts. The disk check runs only for an
// existing folder, so an empty or missing folder skips it. On the helper path, recordState_ turns
// Recording before the helper answers. Sound reaches the record ring only once OnStartRecordResult
// sets kFeedRecordRing.
int MediaStreamManager::StartRecord(const RecordRequest& request) {
    if (recordState_.load() != kStateIdle) {
        KX_TRACE("MediaStreamManager::StartRecord a recording runs already.\n");
        return kErrorBusy;
    }
    if (audio_) {
        // The capture format is read here so that BuildRecorderParams and SendAudioFormat both use
        // the current one.
        audio_->GetCaptureFormat(&captureFormat_);
    }
    const std::string folder = WBASELIB::ToUtf8(request.Folder);
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
        const auto free = options_.freeSpace ? options_.freeSpace(folder)
                                             : platform::FreeDiskBytes(folder);
        // An unknown free space is refused like a full disk, and exactly kMinFreeBytes free is
        // refused too.
        if (!free || *free <= kMinFreeBytes) {
            KX_TRACE("MediaStreamManager::StartRecord No enough disk space. %s.\n", folder.c_str());
            return kErrorDiskSpace;
        }
    }
    const platform::CivilTime now = options_.clock ? options_.clock() : platform::LocalNow();
    const WBASELIB::WString file = RecordFileName(request.Folder, request.Kind, now);
    // The primary screen is queried only when the whole screen is recorded.
    const platform::ScreenSize screen =
        request.AreaMode == 3 ? platform::ScreenSize{} : platform::PrimaryScreenSize();
    const kx::RecorderParams params = BuildRecorderParams(request, static_cast<bool>(audio_),
                                                          captureFormat_, screen.width,
                                                          screen.height);
    // This case arises for a wma recording without an audio component.
    if (!params.HasAudio && !params.HasVideo) {
        KX_TRACE("Start Screen Recorder failed,no audio and video.\n");
        return kErrorNoMedia;
    }
    // Set before either path so that StopRecord can stop a helper start that has no answer yet.
    recordMode_ = request.Mode;
    {
        std::lock_guard<std::mutex> guard(feedLock_);
        recordFile_ = file;
        // Each new recording starts its time from zero.
        recordedBefore_ = {};
        recordStarted_ = Clock::now();
    }
    if (request.Mode == kModeHelper) {
        // Clears any leftover ring flag so that no sound is written before the helper accepts.
        feedFlags_ &= ~kFeedRecordRing;
        {
            std::lock_guard<std::mutex> guard(feedLock_);
            if (!recordRing_) {
                // The ring is made once and kept across recordings.
                recordRing_ = RecordRing::Create(instance_);
            }
        }
        // The audio format is sent first so the helper has it before the start request.
        if (!processor_ || !processor_->SendAudioFormat(captureFormat_) ||
            !processor_->SendStartRecordRequest(params, WBASELIB::ToUtf8(file),
                                                [this](int result) {
                                                    OnStartRecordResult(result);
                                                })) {
            KX_TRACE("MediaStreamManager::StartRecord SendStartRecordRequest Failed.\n");
            return kErrorHelper;
        }
        recordState_ = kStateRecording;
        return 0;
    }
    // Sound stops reaching any previous recorder while the new start is under way.
    feedFlags_ &= ~kFeedLocalRecorder;
    kx::KXPtr<kx::IScreenRecorder> recorder;
    {
        std::lock_guard<std::mutex> guard(feedLock_);
        recorder = recorder_;
    }
    // A recorder kept from an earlier failed start is reused. StopRecord drops the recorder that
    // recorded, so a start after a completed recording creates a new component.
    if (!recorder) {
        if (!factory_ ||
            factory_->CreateComponent(kx::CLSID_ScreenRecorder, kx::IID_IScreenRecorder, nullptr,
                                      recorder.PutVoid()) < 0 ||
            !recorder) {
            KX_TRACE("MediaStreamManager::StartRecord Create Screen Recorder Component Failed.\n");
            return kErrorRecorderCreate;
        }
    }
    if (recorder->Start(params, file.c_str()) != 0) {
        KX_TRACE("MediaStreamManager::StartRecord Start Screen Recorder failed,FileName = %s\n",
                 WBASELIB::ToUtf8(file).c_str());
        std::lock_guard<std::mutex> guard(feedLock_);
        recorder_ = recorder;
        return kErrorRecorderStart;
    }
    {
        std::lock_guard<std::mutex> guard(feedLock_);
        recorder_ = recorder;
    }
    // Sound is attached only after Start succeeded, so a failed start leaves the tap untouched.
    AttachAudio();
    feedFlags_ |= kFeedLocalRecorder;
    recordState_ = kStateRecording;
    NotifyRecord(kStateRecording, 0);
    return 0;
}

// Runs with the helper's answer. A refusal returns to idle and passes the helper's code to the
// listener. An accept starts the sound feed and reports the current state, which is Paused if
// PauseRecord ran in the meantime.
void MediaStreamManager::OnStartRecordResult(int result) {
    if (result != 0) {
        KX_TRACE("MediaStreamManager::OnStartRecordResult the helper refused: %d.\n", result);
        recordState_ = kStateIdle;
        NotifyRecord(kStateIdle, result);
        return;
    }
    AttachAudio();
    feedFlags_ |= kFeedRecordRing;
    NotifyRecord(recordState_.load(), 0);
}

// Returns at once when neither feed runs and the state is idle, so a second call does nothing.
void MediaStreamManager::StopRecord() {
    const uint32_t flags = feedFlags_.load();
    if ((flags & (kFeedLocalRecorder | kFeedRecordRing)) == 0 &&
        recordState_.load() == kStateIdle) {
        return;
    }
    // The flag is cleared and the recorder is taken out under feedLock_, so OnAudioSourceData no
    // longer writes into it. Stop then runs outside the lock.
    if (flags & kFeedLocalRecorder) {
        feedFlags_ &= ~kFeedLocalRecorder;
        kx::KXPtr<kx::IScreenRecorder> recorder;
        {
            std::lock_guard<std::mutex> guard(feedLock_);
            recorder = std::move(recorder_);
        }
        if (recorder) {
            recorder->Stop();
        }
    } else if (flags & kFeedRecordRing || recordMode_.load() == kModeHelper) {
        // A start the helper has not answered yet is stopped too.
        feedFlags_ &= ~kFeedRecordRing;
        if (processor_) {
            processor_->SendRecordOperation(stream::kRecordStop);
        }
    }
    // Detaches the audio tap only if the push no longer needs sound.
    ReleaseStep();
    recordState_ = kStateIdle;
    NotifyRecord(kStateIdle, 0);
}

void MediaStreamManager::PauseRecord() {
    SwitchPause(true);
}

void MediaStreamManager::RestoreRecord() {
    SwitchPause(false);
}

// The compare-exchange allows only Recording to Paused or Paused to Recording. Pausing while idle,
// or pausing twice, does nothing and sends no notice. Example: record 30 s, pause, resume and
// record 20 s more. recordedBefore_ then holds 30 s and GetRecordTime reports 50.
void MediaStreamManager::SwitchPause(bool pause) {
    int expected = pause ? kStateRecording : kStatePaused;
    const int next = pause ? kStatePaused : kStateRecording;
    if (!recordState_.compare_exchange_strong(expected, next)) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(feedLock_);
        // The time recorded stops while paused.
        if (pause) {
            recordedBefore_ += Clock::now() - recordStarted_;
        } else {
            recordStarted_ = Clock::now();
        }
        // Done under feedLock_ so the pause cannot interleave with InputAudio in
        // OnAudioSourceData.
        if (recorder_ && (feedFlags_.load() & kFeedLocalRecorder)) {
            recorder_->Pause(pause ? 1 : 0);
        }
    }
    // The helper is told only when the recording is not local, which includes a helper start still
    // waiting for its answer.
    if ((feedFlags_.load() & kFeedLocalRecorder) == 0 && processor_ &&
        recordMode_.load() == kModeHelper) {
        processor_->SendRecordOperation(pause ? stream::kRecordPause : stream::kRecordRestore);
    }
    NotifyRecord(next, 0);
}

WBASELIB::WString MediaStreamManager::GetRecordFile() const {
    std::lock_guard<std::mutex> guard(feedLock_);
    return recordFile_;
}

// Helper recordings ask the processor. Local ones return recordedBefore_ plus the running stretch
// while recording, recordedBefore_ alone while paused, and 0 when idle.
int MediaStreamManager::GetRecordTime() const {
    if (recordMode_.load() == kModeHelper) {
        return processor_ ? processor_->GetRecordTime() : 0;
    }
    std::lock_guard<std::mutex> guard(feedLock_);
    Clock::duration recorded = recordedBefore_;
    if (recordState_.load() == kStateRecording) {
        recorded += Clock::now() - recordStarted_;
    } else if (recordState_.load() == kStateIdle) {
        return 0;
    }
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(recorded).count());
}

void MediaStreamManager::SetRecordListener(RecordListener listener) {
    std::lock_guard<std::mutex> guard(feedLock_);
    recordListener_ = std::move(listener);
}

// The listener and file are copied under feedLock_ and the listener is called after the lock is
// released. A listener may therefore call GetRecordFile or SetRecordListener without deadlocking
// on that mutex.
void MediaStreamManager::NotifyRecord(int state, int result) {
    RecordListener listener;
    WBASELIB::WString file;
    {
        std::lock_guard<std::mutex> guard(feedLock_);
        listener = recordListener_;
        file = recordFile_;
    }
    if (listener) {
        listener(state, file, result);
    }
}

// Returns the helper's record time; the trace only shows whether any feed flag is set.
int MediaStreamManager::GetMediaStreamLastTime() {
    const int time = processor_ ? processor_->GetRecordTime() : 0;
    KX_TRACE("%s have stream = %d.\n", "MediaStreamManager::GetMediaStreamLastTime",
             feedFlags_.load() != 0 ? 1 : 0);
    return time;
}

// ---- Live push ---------------------------------------------------------------------------------

stream::LivePushCommand MediaStreamManager::LiveCommand() const {
    // Called under lock_, because it reads liveRequest_ and liveInputs_. The request's values win
    // over the meeting's live-push settings.
    stream::LivePushCommand command;
    command.contextId = liveContext_;
    command.url = WBASELIB::ToUtf8(liveRequest_.Url);
    LivePushSettings settings;
    if (container_ && container_->GetMeetingConfig()) {
        settings = container_->GetMeetingConfig()->CopyLivePushSettings();
    }
    if (command.url.empty()) {
        command.url = WBASELIB::ToUtf8(settings.pushAddress);
    }
    command.width = liveRequest_.Width > 0 ? liveRequest_.Width : settings.canvasWidth;
    command.height = liveRequest_.Height > 0 ? liveRequest_.Height : settings.canvasHeight;
    // Example: request width 0 and settings 1920 by 0 give 1920 by 0, so both fall back to 1280 by
    // 720. A size is never half defaulted.
    if (command.width <= 0 || command.height <= 0) {
        command.width = kDefaultCanvasWidth;
        command.height = kDefaultCanvasHeight;
    }
    command.pictures = settings.pictures;
    command.withShared = settings.withSharedContent;
    // A layout mode in the request overrides the settings' mode, and an unset selector becomes 1.
    if (liveRequest_.LayoutMode != 0) {
        command.pictures.mode = liveRequest_.LayoutMode;
        if (command.pictures.selector == 0) {
            command.pictures.selector = 1;
        }
    }
    if (command.withShared.mode == 0) {
        command.withShared = {1, 1, 1};  // the shared picture large, thumbnails on the right
    }
    command.hasAudio = static_cast<bool>(audio_);
    // Sound goes to the helper only as ring kKindAudio, the mix the audio tap delivers.
    if (command.hasAudio) {
        command.audioInputs.push_back(stream::kKindAudio);
    }
    // Audio entries are skipped; each picture input carries the handle the helper gave it.
    for (const LiveStream& input : liveInputs_) {
        if (input.stream.mediaType != kx::kMediaTypeAudio) {
            command.videoInputs.push_back(
                LiveInput{input.stream.mediaType, input.stream.mediaId, input.handle});
        }
    }
    return command;
}

// liveState_ is 0 when idle, 1 while the helper has not yet answered the start, and 2 while live.
// A start is refused unless the state is idle.
int MediaStreamManager::StartPushLive(const LivePushRequest& request, LiveResultCallback result,
                                      LiveEndCallback end) {
    if (liveState_.load() != 0) {
        return kErrorLiveBusy;
    }
    stream::LivePushCommand command;
    {
        std::lock_guard<std::mutex> guard(lock_);
        liveRequest_ = request;
        liveResult_ = std::move(result);
        liveEnd_ = std::move(end);
        liveInputs_.clear();
        screenStream_ = false;
        feedFlags_ &= ~kFeedLiveAudio;
        // Every ring is reset so that the new push gets no pictures left from an earlier one.
        for (auto& [key, ring] : rings_) {
            ring->Reset();
        }
        // A new context makes the start answers and input answers of any earlier push be ignored.
        ++liveContext_;
        command = LiveCommand();
    }
    // With neither a request URL nor a settings address there is nothing to push, and the
    // callbacks are dropped without being called.
    if (command.url.empty()) {
        KX_TRACE("MediaStreamManager::StartPushLive no push address.\n");
        std::lock_guard<std::mutex> guard(lock_);
        liveResult_ = nullptr;
        liveEnd_ = nullptr;
        return kErrorLiveAddress;
    }
    if (audio_) {
        audio_->GetCaptureFormat(&captureFormat_);
    }
    if (container_ && container_->GetUserManager()) {
        // Pictures from the shared content and the whiteboard are announced under this id.
        localUserId_ = container_->GetUserManager()->GetLocalUserID();
    }
    if (!processor_) {
        return 0;
    }
    // State 1 is set before sending so that an answer arriving at once is accepted by
    // OnStartPushLiveResult.
    liveState_ = 1;
    const int context = command.contextId;
    if (!processor_->SendStartPushLive(command, [this, context](int answer) {
            OnStartPushLiveResult(context, answer);
        })) {
        // A start that cannot be sent leaves no state behind.
        liveState_ = 0;
        std::lock_guard<std::mutex> guard(lock_);
        liveResult_ = nullptr;
        liveEnd_ = nullptr;
        return kErrorHelper;
    }
    return 0;
}

// A refusal clears the push under lock_, then calls the result callback with the helper's code
// outside the lock. An accept first announces the picture streams already received, plus the
// whiteboard and screen when they are on. Their handles arrive later through AnnounceInput's
// answers, which still accept state 1. Then sound is attached and the state becomes 2.
void MediaStreamManager::OnStartPushLiveResult(int context, int result) {
    LiveResultCallback callback;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (context != liveContext_ || liveState_.load() != 1) {
            return;  // a layout update of the running push, or a push stopped meanwhile
        }
        if (result != 0) {
            callback = std::move(liveResult_);
            liveResult_ = nullptr;
            liveEnd_ = nullptr;
            liveState_ = 0;
        }
    }
    if (result != 0) {
        StopPushLive();
        if (callback) {
            callback(result);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Received sound reaches the helper in the meeting's mix (ring 1); pictures are inputs.
        for (const Stream& received : receiving_) {
            if (received.mediaType != kx::kMediaTypeAudio) {
                AnnounceInput(received);
            }
        }
        if (whiteboardStream_) {
            AnnounceInput(Stream{localUserId_, stream::kKindWhiteboard, 0});
        }
        if (screenStream_) {
            AnnounceInput(Stream{localUserId_, stream::kKindScreen, 0});
        }
        // Copied rather than moved, so liveResult_ stays in place until the push stops.
        callback = liveResult_;
    }
    // Clears the audio group's sources before sound starts flowing to the push.
    SaveAudioSource();
    AttachAudio();
    feedFlags_ |= kFeedLiveAudio;
    liveStarted_ = Clock::now();
    liveState_ = 2;
    if (callback) {
        callback(0);
    }
}

// The answer is dropped if the helper refused, or if the push was restarted (context changed) or
// stopped. Otherwise the input and its handle are recorded and the whole layout is resent.
void MediaStreamManager::AnnounceInput(const Stream& s) {
    // Called under lock_; the answer comes on the processor's thread.
    if (!processor_) {
        return;
    }
    const int context = liveContext_;
    processor_->SendAddInput(
        context, s.userId, s.mediaType, s.mediaId,
        [this, context](int result, int handle, uint32_t userId, int mediaType, int mediaId) {
            if (result != 0) {
                return;
            }
            std::lock_guard<std::mutex> guard(lock_);
            if (context != liveContext_ || liveState_.load() == 0) {
                return;
            }
            liveInputs_.push_back(LiveStream{Stream{userId, mediaType, mediaId}, handle});
            SendLayout();
        });
}

// Stream has only operator<, so two streams are equal when neither is less than the other. A
// stream whose add the helper has not answered yet is not found, and nothing is sent.
void MediaStreamManager::WithdrawInput(const Stream& s) {
    // Called under lock_.
    auto it = std::find_if(liveInputs_.begin(), liveInputs_.end(), [&](const LiveStream& input) {
        return !(input.stream < s) && !(s < input.stream);
    });
    if (it == liveInputs_.end()) {
        return;
    }
    const int handle = it->handle;
    liveInputs_.erase(it);
    if (processor_) {
        processor_->SendRemoveInput(liveContext_, handle);
    }
    SendLayout();
}

// Resends the start command under the current context. Its answer goes to an empty callback, not
// to OnStartPushLiveResult.
void MediaStreamManager::SendLayout() {
    // Under lock_: the running push is told where its pictures now stand.
    if (processor_ && liveState_.load() != 0) {
        processor_->SendStartPushLive(LiveCommand(), [](int) {});
    }
}

// Returns at once when no push runs or is starting. The end callback gets 0 after lock_ is
// released, and a pending result callback is dropped uncalled. whiteboardStream_ is kept, so the
// whiteboard is announced again on the next push. screenStream_ is cleared until the next screen
// picture sets it again.
void MediaStreamManager::StopPushLive() {
    LiveEndCallback end;
    LiveResultCallback result;
    bool wasLive = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if ((feedFlags_.load() & kFeedLiveAudio) == 0 && liveState_.load() == 0) {
            return;
        }
        wasLive = true;
        feedFlags_ &= ~kFeedLiveAudio;
        end = std::move(liveEnd_);
        result = std::move(liveResult_);
        liveEnd_ = nullptr;
        liveResult_ = nullptr;
        liveInputs_.clear();
        screenStream_ = false;
        liveState_ = 0;
    }
    if (end) {
        end(0);
    }
    if (wasLive && processor_) {
        processor_->SendStopPushLive(liveContext_);
    }
    // Detaches the audio tap only if no recording still takes sound.
    ReleaseStep();
}

// Counts from the helper's accept, not from the start call, and gives 0 unless live.
int MediaStreamManager::GetPushLiveTime() const {
    if (liveState_.load() != 2) {
        return 0;
    }
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - liveStarted_).count());
}

// Takes lock_ because LiveCommand reads the push state.
std::vector<LiveInput> MediaStreamManager::LiveVideoInputs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return LiveCommand().videoInputs;
}

// Keeps receiving_ so that a push starting later can announce streams received before it. A
// repeated report of the same state changes nothing. While live, a new picture stream is announced
// and a stopped one is withdrawn. Sound streams are never announced.
void MediaStreamManager::ReportRecvStream(uint32_t userId, int mediaType, int mediaId,
                                          bool receiving) {
    const Stream s{userId, mediaType, mediaId};
    std::lock_guard<std::mutex> guard(lock_);
    if (receiving) {
        if (!receiving_.insert(s).second) {
            return;
        }
        if (liveState_.load() == 2 && mediaType != kx::kMediaTypeAudio) {
            AnnounceInput(s);
        }
        return;
    }
    if (receiving_.erase(s) == 0) {
        return;
    }
    if (liveState_.load() == 2) {
        WithdrawInput(s);
    }
}

// Only helper work is ended, so a local recorder keeps recording. The push's end callback gets
// kErrorHelperRestarted and its result callback is dropped uncalled.
void MediaStreamManager::OnHelperRestarted() {
    // What ran on the old helper is gone: the recording ends with the failure, the push ends.
    const bool recording = (feedFlags_.load() & kFeedRecordRing) != 0 ||
                           (recordMode_.load() == kModeHelper &&
                            recordState_.load() != kStateIdle);
    if (recording) {
        feedFlags_ &= ~kFeedRecordRing;
        recordState_ = kStateIdle;
        NotifyRecord(kStateIdle, kErrorHelperRestarted);
    }
    LiveEndCallback end;
    LiveResultCallback result;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (liveState_.load() != 0) {
            feedFlags_ &= ~kFeedLiveAudio;
            end = std::move(liveEnd_);
            result = std::move(liveResult_);
            liveEnd_ = nullptr;
            liveResult_ = nullptr;
            liveInputs_.clear();
            liveState_ = 0;
        }
    }
    if (end) {
        end(kErrorHelperRestarted);
    }
    ReleaseStep();
}

// ---- Audio -------------------------------------------------------------------------------------

kx::IAudioStreamTap* MediaStreamManager::AudioTap() {
    return audioTap_.Get();
}

// audioAttached_ makes sure the sink is attached once, even when both the recording and the push
// call this.
void MediaStreamManager::AttachAudio() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!audioAttached_ && AudioTap()) {
        AudioTap()->AddMixSink(this);
        audioAttached_ = true;
    }
}

// Returns while any feed flag remains, so when one of the recording and the push stops first,
// sound stays attached for the other.
void MediaStreamManager::ReleaseStep() {
    if (feedFlags_.load() != 0) {
        return;
    }
    bool detach = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        detach = audioAttached_;
        audioAttached_ = false;
    }
    // Detaching waits for a running callback, so no lock of the callback may be held here.
    if (detach && AudioTap()) {
        AudioTap()->RemoveMixSink(this);
        AudioTap()->RemoveSourceSink(this);
    }
    if (audioGroup_) {
        audioGroup_->ClearSources();
        audioGroup_.Reset();
    }
}

// Creates the audio group once and keeps it until ReleaseStep resets it. A null factory or a
// failed creation returns false.
bool MediaStreamManager::CreatAudioGroupComponent() {
    if (audioGroup_) {
        return true;
    }
    if (!factory_) {
        return false;
    }
    const kx::KXRESULT hr = factory_->CreateComponent(kx::CLSID_AudioGroup, kx::IID_IAudioGroup,
                                                      nullptr, audioGroup_.PutVoid());
    if (hr < 0 || !audioGroup_) {
        KX_TRACE("Create Audio Group Component Failed,hr = 0x%08x.\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// Empties the audio group's sources and traces how many milliseconds that took.
void MediaStreamManager::SaveAudioSource() {
    const Clock::time_point started = Clock::now();
    if (audioGroup_) {
        audioGroup_->ClearSources();
    }
    KX_TRACE("MediaStreamManager::SaveAudioSource (%d ms).\n",
             static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Clock::now() - started)
                                  .count()));
}

// Routes one audio block by its source. Group sources go to the audio group, shared-media sound is
// mixed into playback, and everything else feeds the recording and the push. Empty blocks, and
// blocks of that last kind over kMaxAudioBlock, are dropped.
void MediaStreamManager::OnAudioSourceData(const uint8_t* data, uint32_t size,
                                           uint32_t sourceId) {
    if (!data || size == 0) {
        return;
    }
    if (sourceId == kSourceGroup) {
        if (audioGroup_) {
            audioGroup_->InputSource(sourceId, data, size);
        }
        return;
    }
    if (sourceId == kSourceSharedMedia) {
        if (AudioTap()) {
            AudioTap()->MixIntoPlayback(data, size);
        }
        return;
    }
    if (size > kMaxAudioBlock) {
        return;
    }
    // One snapshot of the flags decides both feeds for this block.
    const uint32_t flags = feedFlags_.load();
    if (flags & (kFeedLocalRecorder | kFeedRecordRing)) {
        std::lock_guard<std::mutex> guard(feedLock_);
        // A paused recording drops the sound rather than buffering it.
        if (recordState_.load() == kStateRecording) {
            if ((flags & kFeedLocalRecorder) && recorder_) {
                recorder_->InputAudio(data, size);
            }
            if ((flags & kFeedRecordRing) && recordRing_) {
                recordRing_->Write(data, size);
            }
        }
    }
    if (flags & kFeedLiveAudio) {
        // The sample rate and the channel count travel with each block as the ring entry's two
        // values.
        WriteRing(stream::kKindAudio, kx::kMediaTypeAudio, 0, captureFormat_.samplesPerSec, data,
                  size, captureFormat_.channels);
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

void MediaStreamManager::WriteRing(int key, int mediaType, int mediaId, uint32_t value,
                                   const uint8_t* data, uint32_t size, uint32_t secondValue) {
    // Data for a key with no ring is dropped silently. The write holds lock_, as StartPushLive's
    // ring reset does.
    std::lock_guard<std::mutex> guard(lock_);
    auto it = rings_.find(key);
    if (it != rings_.end()) {
        it->second->Write(static_cast<uint8_t>(mediaType), static_cast<uint8_t>(mediaId), value,
                          data, size, secondValue);
    }
}

void MediaStreamManager::OnMediaData(int mediaType, int mediaId, const uint8_t* data,
                                     uint32_t size, uint32_t value, uint32_t secondValue) {
    if (!data || size == 0) {
        return;
    }
    const int key = InputKey(mediaType, mediaId);
    // Received voices reach the helper in the meeting's mix (key 1); writing them again on
    // their own would double them. A shared screen reaches ring 3 as the screen-sharing
    // components' ARGB pictures (InputMediaData), not as the decoder's I420.
    if (key == stream::kKindAudio || key == stream::kKindScreen) {
        return;
    }
    WriteRing(key, mediaType, mediaId, value, data, size, secondValue);
}

// The first screen picture turns the screen stream on and, while live, announces it. The lock is
// released before WriteRing, because WriteRing takes lock_ itself and std::mutex is not recursive.
// Returns 0 in every case.
int MediaStreamManager::InputMediaData(int mediaType, uint8_t mediaId, uint32_t size,
                                       uint32_t byteCount, const uint8_t* data) {
    if (!data || byteCount == 0) {
        return 0;
    }
    if (mediaType == kx::kMediaTypeScreen) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!screenStream_) {
            screenStream_ = true;
            if (liveState_.load() == 2) {
                AnnounceInput(Stream{localUserId_, stream::kKindScreen, 0});
            }
        }
    }
    // The packed size goes as the entry's value and the local user id as its second value.
    WriteRing(InputKey(mediaType, mediaId), mediaType, mediaId, size, data, byteCount,
              localUserId_);
    return 0;
}

int MediaStreamManager::InputWhiteBoardData(uint32_t size, uint32_t byteCount,
                                            const uint8_t* data) {
    // Pages are written only while the push takes sound, which is from the helper's accept until
    // the stop.
    if (!data || byteCount == 0 || (feedFlags_.load() & kFeedLiveAudio) == 0) {
        return 0;
    }
    WriteRing(stream::kKindWhiteboard, stream::kKindWhiteboard, 0, size, data, byteCount,
              localUserId_);
    return 0;
}

// Width and height are only traced. Switching to the current state returns at once. While live, a
// change announces or withdraws the whiteboard input. Always returns true.
bool MediaStreamManager::SetWhiteBoardStream(bool on, int width, int height) {
    std::lock_guard<std::mutex> guard(lock_);
    if (on == whiteboardStream_) {
        return true;
    }
    whiteboardStream_ = on;
    KX_TRACE("MediaStreamManager::SetWhiteBoardStream %d (%dx%d).\n", on ? 1 : 0, width, height);
    if (liveState_.load() == 2) {
        const Stream board{localUserId_, stream::kKindWhiteboard, 0};
        if (on) {
            AnnounceInput(board);
        } else {
            WithdrawInput(board);
        }
    }
    return true;
}

}  // namespace meetingcore
