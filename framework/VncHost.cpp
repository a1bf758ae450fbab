/*
 * Shares the local screen: a paced capture thread reads the screen, hands each ARGB picture to the
 * picture callback and sends it as I420 to the frame sinks. The sending processor is either the
 * meeting's, given to Initialize, or one the host builds for a standalone session over its own
 * connection; Sender prefers the latter. SharedSound taps the played sound and adds it to that
 * processor while sound sharing is on and capture is running. Pointers to the processor and event
 * sink are read under mutex_ and used after it is released, and Stop undoes capture, sound and
 * session in turn.
 */
#include "VncHost.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "KspConnection.h"
#include "MediaProcessor.h"
#include "PictureFrame.h"
#include "base/Trace.h"
#include "media/TestPattern.h"

namespace kx::framework {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;
// Sound of the machine shared with the screen.
constexpr int kSharedSoundId = 253;
// What a 1920×1080 screen is sent with when balanced; smaller screens in proportion.
constexpr double kFullHdBitRate = 2500000;
constexpr int kMinBitRate = 300000;

struct Bias {
    int frameRate;
    double bitRateFactor;
};

// 0 balanced, 1 smooth motion (more pictures), 2 sharp text (fewer, better pictures).
Bias BiasOf(int qualityBias) {
    switch (qualityBias) {
        case 1:
            return {15, 1.2};
        case 2:
            return {5, 1.6};
        default:
            return {10, 1.0};
    }
}

// strnlen stops at room, so a field filled to its end with no terminator still gives a bounded
// string.
std::string TextOf(const char* field, std::size_t room) {
    return std::string(field, strnlen(field, room));
}

std::unique_ptr<media::ScreenSource> OpenDisplayScreen(const VncHostParam& param) {
    const char* display = std::getenv("DISPLAY");
    // Only share mode 1 passes the window; any other mode passes 0.
    const uint64_t window = param.nShareMode == 1 ? static_cast<uint64_t>(param.window) : 0;
    // An unset DISPLAY is passed as an empty name rather than null.
    return media::OpenScreen(display ? display : "", window);
}

}  // namespace

// The loudspeaker's sound as a source of the media processor: the play sources' blocks of one
// playback tick are mixed and handed on as one block when the next tick begins.
class SharedSound final : public RefCounted<IAudioEncSource>, public IAudioPlaySink {
public:
    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<IAudioEncSource>(this, IID_IAudioEncSource, iid, out);
    }
    int AddDataSink(IAudioDataSink* sink) override { return sinks_.Add(sink) ? kOk : kFailed; }
    int RemoveDataSink(IAudioDataSink* sink) override {
        return sinks_.Remove(sink) ? kOk : kFailed;
    }

    void OnPlayData(uint32_t sourceId, const int16_t* samples, uint32_t count) override {
        std::lock_guard lock(mutex_);
        // A source heard again means a new tick: the last one is complete.
        if (tick_.contains(sourceId))
            Flush();
        // A tick is sent only when some source repeats, so the last tick before the sound stops
        // stays in mix_.
        tick_.insert(sourceId);
        // The mix grows to the longest block of the tick; shorter blocks add only to the leading
        // samples.
        if (mix_.size() < count)
            mix_.resize(count, 0);
        // Sums are kept in int32_t so several loud sources do not wrap before Flush clamps them.
        for (uint32_t i = 0; i < count; ++i)
            mix_[i] += samples[i];
    }

private:
    ~SharedSound() override = default;

    void Flush() {
        std::vector<int16_t> block(mix_.size());
        // With two sources, 30000 + 10000 gives 40000, sent as 32767.
        std::transform(mix_.begin(), mix_.end(), block.begin(), [](int32_t sample) {
            return static_cast<int16_t>(std::clamp(sample, -32768, 32767));
        });
        // The sinks are called with mutex_ still held.
        sinks_.ForEach([&](IAudioDataSink* sink) {
            // The size is in bytes: 480 samples are sent as 960.
            sink->OnAudioData(reinterpret_cast<const uint8_t*>(block.data()),
                              static_cast<uint32_t>(block.size() * sizeof(int16_t)));
        });
        mix_.clear();
        tick_.clear();
    }

    ListenerSet<IAudioDataSink> sinks_;
    std::mutex mutex_;  // the tick being mixed, on the playback thread
    std::vector<int32_t> mix_;
    std::set<uint32_t> tick_;
};

VncHost::VncHost() : VncHost(OpenDisplayScreen) {}

VncHost::VncHost(ScreenOpener opener) : opener_(std::move(opener)) {}

VncHost::~VncHost() {
    // Ends capture, shared sound and any standalone session before the members go.
    Stop();
}

KXRESULT VncHost::QueryInterface(const Guid& iid, void** out) {
    return OfferBoth<IVncHost, IVideoEncSource>(IID_IVncHost, IID_IVideoEncSource, iid, out);
}

int VncHost::Initialize(const char* config, IVncEventSink* sink, IMediaProcessor* processor,
                        IAudioComponent* audio) {
    KX_TRACE("%s()\n", "VncHost::Initialize");
    std::lock_guard lock(mutex_);
    // A null config is kept as an empty text.
    config_ = config ? config : "";
    sink_ = sink;
    processor_ = KXPtr<IMediaProcessor>(processor);
    audio_ = KXPtr<IAudioComponent>(audio);
    return kOk;
}

VncHost::Pace VncHost::CurrentPace() {
    std::lock_guard lock(mutex_);
    const Bias bias = BiasOf(param_.nQualityBias);
    // width_ and height_ are 0 until a screen is opened, so the bit rate then falls to
    // kMinBitRate.
    const double pixels = static_cast<double>(width_) * height_;
    // For a 1280×720 screen, balanced: 2500000 × 921600 / 2073600 ≈ 1111111 bit/s; with bias 2
    // (factor 1.6) about 1777777.
    const int byScreen =
        static_cast<int>(kFullHdBitRate * bias.bitRateFactor * pixels / (1920.0 * 1080.0));
    Pace pace;
    pace.frameRate = data_.frameRate > 0 ? data_.frameRate : bias.frameRate;
    // Values set in Start win when above 0; otherwise the bias decides. A 320×240 screen gives
    // about 92592, raised to 300000.
    pace.bitRate = data_.bitRate > 0 ? data_.bitRate : std::max(kMinBitRate, byScreen);
    return pace;
}

bool VncHost::StartCapture() {
    std::shared_ptr<media::ScreenSource> screen;
    {
        std::lock_guard lock(mutex_);
        // The screen is opened once and kept across restarts until SetHostParam or Stop drops it;
        // the size is read only when it is opened.
        if (!screen_) {
            screen_ = opener_(param_);
            if (!screen_) {
                KX_TRACE("VncHost::StartCapture no screen to share.\n");
                return false;
            }
            width_ = screen_->Width();
            height_ = screen_->Height();
            KX_TRACE("VncHost::StartCapture %s %dx%d.\n", screen_->Describe().c_str(), width_,
                     height_);
        }
        // The thread gets its own reference, so dropping screen_ elsewhere does not take the
        // screen from a capture under way.
        screen = screen_;
        running_ = true;
    }
    // Read after the lock is released, because CurrentPace takes mutex_ itself.
    const int frameRate = CurrentPace().frameRate;
    capture_.Start(
        [this, screen, frameRate](PacedThread& thread) { CaptureLoop(thread, screen, frameRate); });
    return true;
}

void VncHost::CaptureLoop(PacedThread& thread, const std::shared_ptr<media::ScreenSource>& screen,
                          int frameRate) {
    media::I420Picture picture;
    picture.Resize(screen->Width(), screen->Height());
    const auto start = PacedThread::Clock::now();
    // At 10 fps the step is 100000 µs; max(1, ...) keeps a zero or negative rate from dividing by
    // zero, using 1 fps instead.
    const auto step = std::chrono::microseconds(1000000 / std::max(1, frameRate));
    bool failing = false;
    for (int64_t number = 0; thread.SleepUntil(start + number * step); ++number) {
        // A picture that took longer than its turn (a slow encoder) skips the turns it missed
        // rather than sending the pictures of those turns in a burst.
        const int64_t due = (PacedThread::Clock::now() - start) / step;
        // At 10 fps, a wake-up at 560 ms after frame 3 gives due 5, so this picture counts as 5
        // and the next one is slept for until 600 ms.
        number = std::max(number, due);
        const media::ArgbView* argb = screen->Capture();
        // A run of failures is traced once, at its start; the loop keeps trying at the same pace.
        if (!argb) {
            if (!failing)
                KX_TRACE("VncHost::CaptureLoop the screen cannot be read.\n");
            failing = true;
            continue;
        }
        failing = false;
        // The callback gets the ARGB picture before it is converted.
        HandPicture(*argb);
        libyuv::ARGBToI420(argb->data, argb->stride, picture.y.data(), picture.width,
                           picture.u.data(), picture.ChromaWidth(), picture.v.data(),
                           picture.ChromaWidth(), picture.width, picture.height);
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            PacedThread::Clock::now().time_since_epoch());
        const VideoFrame frame = FrameOf(picture, now.count());
        // Frames are sent with id 0.
        sinks_.ForEach([&](IVideoFrameSink* sink) { sink->OnVideoFrame(0, frame); });
        // started_ turns true on the first sent frame only, so Started is sent once per start;
        // Stop resets it.
        if (!started_.exchange(true))
            Notify(kVncEventStarted, 0);
    }
}

void VncHost::HandPicture(const media::ArgbView& argb) {
    // Held across the callback, so SetPictureCallback waits for a call in progress and a replaced
    // callback is not called after it returns.
    std::lock_guard calling(pictureMutex_);
    if (!pictureCallback_)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(argb.width) * 4;
    const uint8_t* data = argb.data;
    // The callback takes rows without padding.
    if (static_cast<std::size_t>(argb.stride) != rowBytes) {
        packedPicture_.resize(rowBytes * argb.height);
        for (int y = 0; y < argb.height; ++y)
            std::memcpy(packedPicture_.data() + y * rowBytes,
                        argb.data + static_cast<std::ptrdiff_t>(y) * argb.stride, rowBytes);
        data = packedPicture_.data();
    }
    VncPicture picture;
    picture.width = argb.width;
    picture.height = argb.height;
    picture.data = data;
    picture.size = static_cast<uint32_t>(rowBytes * argb.height);
    pictureCallback_(pictureContext_, picture);
}

void VncHost::Notify(int event, int value) {
    // The sink is read under mutex_ and called after it is released.
    IVncEventSink* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink)
        sink->OnVncEvent(event, value);
}

int VncHost::Start(const VncStartData& data) {
    KX_TRACE("VncHost::Start frame rate %d bit rate %d.\n", data.frameRate, data.bitRate);
    {
        std::lock_guard lock(mutex_);
        data_ = data;
    }
    // Nothing is sent if no screen can be opened.
    if (!StartCapture())
        return kFailed;
    // The meeting's processor took the host as its screen: now it is sent.
    if (const KXPtr<IMediaProcessor> sender = Sender()) {
        sender->SetSourceEncodeParam(kMediaTypeScreen, 0, 0, 0);
        sender->SetSourceOption(kMediaTypeScreen, 0, kSourceOptionSend, 1);
    }
    // Sound follows running_, which is now true.
    UpdateSharedSound();
    return kOk;
}

int VncHost::StartStandalone(const VncConnection& connection, const VncStartData& data) {
    const std::string link = TextOf(connection.link, sizeof connection.link);
    const std::string credential = TextOf(connection.credential, sizeof connection.credential);
    KX_TRACE("VncHost::StartStandalone %s room %u user %u.\n", link.c_str(), connection.roomId,
             connection.userId);
    // Any previous standalone session is closed first.
    StopStandalone();
    auto ksp = KXPtr<IKspConnection>::Attach(new KspConnection());
    auto processor = KXPtr<IMediaProcessor>::Attach(new MediaProcessor(nullptr));
    // The sink is set before Connect, so status reports from the connection reach OnKspStatus.
    ksp->SetSink(this);
    if (ksp->Connect(link.c_str(), connection.appId, connection.roomId, connection.userId,
                     credential.c_str()) != 0 ||
        processor->Initialize(nullptr, nullptr, nullptr, ksp.Get(), nullptr) != 0) {
        // After a failure the connection no longer calls the host.
        ksp->SetSink(nullptr);
        KX_TRACE("VncHost::StartStandalone the session cannot be opened.\n");
        return kFailed;
    }
    {
        // Stored before SetScreenSource, so Sender and UpdateSharedSound use this processor.
        std::lock_guard lock(mutex_);
        data_ = data;
        connection_ = ksp;
        ownProcessor_ = processor;
    }
    if (processor->SetScreenSource(kLocalScreenUser, this) != 0 || !StartCapture()) {
        // Undoes the session stored above.
        StopStandalone();
        return kFailed;
    }
    processor->SetSourceOption(kMediaTypeScreen, 0, kSourceOptionSend, 1);
    UpdateSharedSound();
    return kOk;
}

void VncHost::OnKspStatus(int status) {
    KX_TRACE("VncHost::OnKspStatus %d.\n", status);
    // Other statuses are only traced; the failing ones reach the event sink with the status as the
    // value.
    if (status == kKspStatusRefused || status == kKspStatusFailed || status == kKspStatusLost)
        Notify(kVncEventFailed, status);
}

int VncHost::SetHostParam(const VncHostParam& param) {
    KX_TRACE("VncHost::SetHostParam mode %d bias %d sound %d.\n", param.nShareMode,
             param.nQualityBias, param.bShareSound);
    bool reopen = false;
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        // A new share mode or window needs a new screen; a change of bias or sound alone keeps the
        // current one.
        reopen = param.nShareMode != param_.nShareMode || param.window != param_.window;
        param_ = param;
        running = running_;
        // A capture under way keeps its screen until it is replaced.
        if (reopen)
            screen_.reset();
    }
    if (running) {
        // A new pace (or screen) starts a new capture; the encoder follows the new parameters.
        StartCapture();
        if (const KXPtr<IMediaProcessor> sender = Sender())
            sender->SetSourceEncodeParam(kMediaTypeScreen, 0, 0, 0);
    }
    // Sound sharing may have been turned on or off.
    UpdateSharedSound();
    return kOk;
}

KXPtr<IMediaProcessor> VncHost::Sender() {
    std::lock_guard lock(mutex_);
    // While a standalone session is open its processor is used, even if a meeting processor was
    // given to Initialize.
    return ownProcessor_ ? ownProcessor_ : processor_;
}

void VncHost::UpdateSharedSound() {
    bool wanted = false;
    bool handed = false;
    KXPtr<IAudioPlaySources> played;
    KXPtr<IMediaProcessor> sender;
    {
        std::lock_guard lock(mutex_);
        // Sound is shared only with bShareSound set and capture running.
        wanted = param_.bShareSound && running_;
        handed = static_cast<bool>(sharedSound_);
        played = QueryAs<IAudioPlaySources>(audio_.Get(), IID_IAudioPlaySources);
        sender = ownProcessor_ ? ownProcessor_ : processor_;
    }
    if (!wanted) {
        DropSharedSound();
        return;
    }
    // Already added: nothing to do.
    if (handed)
        return;
    if (!played || !sender) {
        KX_TRACE("VncHost::UpdateSharedSound no played sound or no processor to send it.\n");
        return;
    }
    auto sound = KXPtr<SharedSound>::Attach(new SharedSound());
    if (sender->AddAudioEncSource(kSharedSoundId, sound.Get()) != 0) {
        KX_TRACE("VncHost::UpdateSharedSound the processor refuses the sound.\n");
        return;
    }
    sender->SetSourceOption(kMediaTypeAudio, kSharedSoundId, kSourceOptionSend, 1);
    played->AddPlaySink(sound.Get());
    std::lock_guard lock(mutex_);
    // The processor it was added to is kept, so DropSharedSound removes it from that one even
    // after Sender changes, such as when the standalone session ends.
    sharedSound_ = sound;
    soundProcessor_ = sender;
}

void VncHost::DropSharedSound() {
    KXPtr<SharedSound> sound;
    KXPtr<IMediaProcessor> sender;
    KXPtr<IAudioPlaySources> played;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock, so a second call finds nothing and returns.
        sound = std::move(sharedSound_);
        sender = std::move(soundProcessor_);
        played = QueryAs<IAudioPlaySources>(audio_.Get(), IID_IAudioPlaySources);
    }
    if (!sound)
        return;
    if (played)
        played->RemovePlaySink(sound.Get());
    if (sender)
        sender->RemoveSource(kMediaTypeAudio, kSharedSoundId);
}

void VncHost::StopStandalone() {
    KXPtr<IKspConnection> connection;
    KXPtr<IMediaProcessor> processor;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
        processor = std::move(ownProcessor_);
    }
    if (processor)
        processor->Uninitialize();  // lets go of the host
    if (connection) {
        // The sink is cleared before Close, so the host is no longer reached through this
        // connection.
        connection->SetSink(nullptr);
        connection->Close();
    }
}

int VncHost::Stop() {
    bool wasRunning = false;
    KXPtr<IMediaProcessor> meeting;
    {
        std::lock_guard lock(mutex_);
        wasRunning = running_;
        running_ = false;
        meeting = processor_;
    }
    // Stopped with mutex_ released, since the capture thread's Notify takes mutex_ and would
    // otherwise wait on this call.
    capture_.Stop();
    {
        // The display connection goes with the capture.
        std::lock_guard lock(mutex_);
        screen_.reset();
    }
    DropSharedSound();
    StopStandalone();
    // Still the meeting processor's screen (its sink is here): it lets go of the host, which
    // would otherwise keep it and be kept by it.
    if (meeting && !sinks_.Empty())
        meeting->SetScreenSource(kLocalScreenUser, nullptr);
    // Stopped is sent and started_ reset only for a host that was running; Stop on a stopped host
    // still releases everything above.
    if (!wasRunning)
        return kOk;
    KX_TRACE("%s()\n", "VncHost::Stop");
    Notify(kVncEventStopped, 0);
    started_ = false;
    return kOk;
}

int VncHost::SetPictureCallback(void* context, VncPictureCallback callback) {
    std::lock_guard calling(pictureMutex_);
    // Clearing the callback clears the context too.
    pictureContext_ = callback ? context : nullptr;
    pictureCallback_ = callback;
    return kOk;
}

int VncHost::AddFrameSink(IVideoFrameSink* sink) {
    return sinks_.Add(sink) ? kOk : kFailed;
}

int VncHost::RemoveFrameSink(IVideoFrameSink* sink) {
    return sinks_.Remove(sink) ? kOk : kFailed;
}

int VncHost::GetVideoParam(VideoParam* param) {
    if (!param)
        return kFailed;
    // Taken before mutex_, since CurrentPace locks it itself.
    const Pace pace = CurrentPace();
    std::lock_guard lock(mutex_);
    param->width = width_;
    param->height = height_;
    // Both rates come from the same pace.
    param->captureFrameRate = pace.frameRate;
    param->encoderFrameRate = pace.frameRate;
    param->bitRate = pace.bitRate;
    param->quality = 100;
    return kOk;
}

}  // namespace kx::framework
