#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ListenerSet.h"
#include "PacedThread.h"
#include "RefCounted.h"
#include "kx/IKspConnection.h"
#include "kx/IMediaGrabber.h"
#include "kx/IVncComponents.h"
#include "kx/KXPtr.h"
#include "media/ScreenCapture.h"

namespace kx::framework {

class SharedSound;

// The VNC host: captures the local screen (the X11 display named by DISPLAY, the generated
// desktop without one) on a thread of its own at the frame rate its quality bias asks for, and
// hands each picture as ARGB to its picture callback and as I420 to its frame sinks, the media
// processors that send it as the screen. Over the media connection the meeting's processor
// takes it as its screen source; stand-alone it opens a media connection and a processor of its
// own. With shared sound it hands the loudspeaker's sound to the processor as audio 253.
class VncHost final : public RefCounted<IVncHost, IVideoEncSource>, private IKspConnectionSink {
public:
    // Opens the screen to share for the host's parameters (share mode, window).
    using ScreenOpener = std::function<std::unique_ptr<media::ScreenSource>(const VncHostParam&)>;

    VncHost();
    // With pictures from elsewhere (the framework's tests and benchmarks).
    explicit VncHost(ScreenOpener opener);

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int Initialize(const char* config, IVncEventSink* sink, IMediaProcessor* processor,
                   IAudioComponent* audio) override;
    int Start(const VncStartData& data) override;
    int StartStandalone(const VncConnection& connection, const VncStartData& data) override;
    int SetHostParam(const VncHostParam& param) override;
    int Stop() override;
    int SetPictureCallback(void* context, VncPictureCallback callback) override;

    int AddFrameSink(IVideoFrameSink* sink) override;
    int RemoveFrameSink(IVideoFrameSink* sink) override;
    int GetVideoParam(VideoParam* param) override;

private:
    // What the capture runs at.
    struct Pace {
        int frameRate = 0;
        int bitRate = 0;
    };

    ~VncHost() override;

    // IKspConnectionSink: the stand-alone session's status, on its thread.
    void OnKspStatus(int status) override;

    // Opens the screen when there is none and (re)starts the capture thread at the current pace.
    bool StartCapture();
    void CaptureLoop(PacedThread& thread, const std::shared_ptr<media::ScreenSource>& screen,
                     int frameRate);
    void HandPicture(const media::ArgbView& picture);
    Pace CurrentPace();
    void Notify(int event, int value);
    // The processor that sends the screen: the stand-alone one, else the meeting's.
    KXPtr<IMediaProcessor> Sender();
    // Hands the played sound to the sender, or takes it back, as the parameters say.
    void UpdateSharedSound();
    void DropSharedSound();
    void StopStandalone();

    const ScreenOpener opener_;
    ListenerSet<IVideoFrameSink> sinks_;

    std::mutex mutex_;  // below
    std::string config_;
    IVncEventSink* sink_ = nullptr;
    KXPtr<IMediaProcessor> processor_;
    KXPtr<IAudioComponent> audio_;
    VncHostParam param_;
    VncStartData data_;
    bool running_ = false;
    std::shared_ptr<media::ScreenSource> screen_;
    int width_ = 0;
    int height_ = 0;
    KXPtr<IKspConnection> connection_;     // stand-alone
    KXPtr<IMediaProcessor> ownProcessor_;  // stand-alone
    KXPtr<SharedSound> sharedSound_;
    KXPtr<IMediaProcessor> soundProcessor_;  // the one that took the shared sound

    std::recursive_mutex pictureMutex_;  // held while the picture callback runs
    void* pictureContext_ = nullptr;
    VncPictureCallback pictureCallback_ = nullptr;
    std::vector<uint8_t> packedPicture_;  // an X11 picture with padded rows, packed

    std::atomic<bool> started_{false};  // the first picture went out
    ThreadSlot capture_;
};

}  // namespace kx::framework
