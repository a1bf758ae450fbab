#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kx/IComponentFactory.h"
#include "kx/IVncComponents.h"

namespace meetingcore {

class IMeetingDataContainer;
class PumpHandler;

// One meeting's screen sharing in both directions: the local screen sent (the VNC host) and
// another user's shared screen shown (the VNC view, or a render of the VNC render manager when
// screens travel over the media connection). Used on the meeting's pump.
class IAppShareComponent {
public:
    // Pump messages of the host's and the view's events (event, value).
    static constexpr uint32_t kMsgVncHostEvent = 1010;
    static constexpr uint32_t kMsgVncViewEvent = 1011;

    virtual ~IAppShareComponent() = default;

    virtual kx::KXRESULT Init(kx::IComponentFactory* framework, const std::string& config,
                              IMeetingDataContainer* container, PumpHandler* owner) = 0;
    // Where the meeting's media processor and audio component are found (the AV share
    // component's, once its media login made them).
    struct MediaSide {
        std::function<kx::IMediaProcessor*()> processor;
        std::function<kx::IAudioComponent*()> audio;
    };
    virtual void SetMediaSide(MediaSide side) = 0;

    virtual kx::IVncHost* GetVncHost() = 0;
    // Stops a running host first. Without `sink` the host's events come as message 1010.
    virtual kx::IVncHost* StartVncHost(const kx::VncStartData& data, kx::IVncEventSink* sink) = 0;
    virtual void SetVncHost(const kx::VncHostParam& param) = 0;
    virtual void StopVncHost() = 0;
    // Hands (context, callback) to the running host: its pictures as they are captured.
    virtual int SetHostPictureCallback(void* context, kx::VncPictureCallback callback) = 0;

    // The view object (the VNC render manager or the VNC view) and its handle (the render id
    // over the media connection, 0 otherwise).
    virtual kx::IKXUnknown* GetVncView() = 0;
    virtual uint32_t GetVncViewHandle() = 0;
    virtual uint32_t GetViewedUser() = 0;
    // Without `sink` the view's events come as message 1011.
    virtual kx::IKXUnknown* StartVncView(uint32_t userId, const kx::VncViewParam& param,
                                         kx::IVncEventSink* sink) = 0;
    virtual void SetVncView(const kx::VncViewParam& param) = 0;
    virtual void StopVncView() = 0;
    // Hands (context, callback) to the view: the shown pictures.
    virtual int SetViewPictureCallback(void* context, kx::VncPictureCallback callback) = 0;

    // The render manager of the meeting's data sharing side, made on first use; the media
    // processor decodes received screens into it.
    virtual kx::IVideoRenderManager* GetDataRenderManager() = 0;
};

}  // namespace meetingcore
