#pragma once

#include <atomic>
#include <mutex>

#include "RefCounted.h"
#include "VNCRenderManager.h"
#include "kx/IKspConnection.h"
#include "kx/IMediaProcessor.h"
#include "kx/IVncComponents.h"
#include "kx/KXPtr.h"

namespace kx::framework {

// A shared screen watched stand-alone: a media connection and a processor of its own receive
// the viewed user's screen into the view's one render; the view keeps the last picture and
// hands each as ARGB to its picture callback. A session that breaks is told to the sink as
// kVncEventReconnect, so that the meeting starts the view again.
class VncView final : public RefCounted<IVncView, IVideoViewFrames>, private IKspConnectionSink {
public:
    VncView();

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int Initialize(IVncEventSink* sink) override;
    int Start(const VncConnection& connection, const VncViewParam& param) override;
    int SetViewParam(const VncViewParam& param) override;
    int Stop() override;
    int SetPictureCallback(void* context, VncPictureCallback callback) override;

    // The view has one picture: any render id means it.
    int DeliverFrame(uint32_t renderId, const VideoFrame& frame) override;
    int GetLastFrame(uint32_t renderId, uint8_t* buffer, uint32_t size, int32_t* width,
                     int32_t* height, uint64_t* frameCount) override;

    VncViewParam ViewParam();

private:
    ~VncView() override;

    void OnKspStatus(int status) override;
    // The render's picture callback: the view's own, once per picture.
    static void OnPicture(void* context, const VncPicture& picture);
    void Notify(int event, int value);
    uint32_t RenderId();

    const KXPtr<VNCRenderManager> renders_;

    std::mutex mutex_;  // below
    IVncEventSink* sink_ = nullptr;
    VncViewParam param_;
    uint32_t renderId_ = 0;
    KXPtr<IKspConnection> connection_;
    KXPtr<IMediaProcessor> processor_;

    std::recursive_mutex pictureMutex_;  // held while the picture callback runs
    void* pictureContext_ = nullptr;
    VncPictureCallback pictureCallback_ = nullptr;
    std::atomic<bool> firstPicture_{true};
};

}  // namespace kx::framework
