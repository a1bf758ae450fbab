#pragma once

#include <cstdint>

#include "kx/IAudioComponent.h"
#include "kx/IKXUnknown.h"
#include "kx/IMediaProcessor.h"

namespace kx {

// The screen-sharing components of a meeting: the VNC host captures and sends the local screen,
// the VNC view (without the media connection) or the VNC render manager (with it) shows another
// user's shared screen, and the screen paint marks what is being shared.
inline constexpr Guid CLSID_VncHost = MakeGuid("{DE481BA0-C9DF-4977-B178-CE01D03E4BEF}");
inline constexpr Guid IID_IVncHost = MakeGuid("{40D9DA08-9C8A-4CF3-AFCA-C08A3BA16054}");
inline constexpr Guid CLSID_ScreenPaint = MakeGuid("{7B4CAE0A-AA51-47A1-B472-A212AAC9F1D6}");
inline constexpr Guid IID_IScreenPaint = MakeGuid("{A3CBEEFA-9302-4F35-936D-FEBD4035E60C}");
inline constexpr Guid CLSID_VNCRenderManager = MakeGuid("{D93A968D-F897-42EE-9E16-A2E7E3DE6151}");
inline constexpr Guid IID_IVNCRenderManager = MakeGuid("{86A6CC9B-EA77-4D28-AA38-66E247C56003}");
inline constexpr Guid CLSID_VncView = MakeGuid("{AA99E59F-8D74-4DE4-922A-D355CDA7CDC8}");
inline constexpr Guid IID_IVncView = MakeGuid("{C18509C1-100A-4300-AC7F-F5BDA5E5E258}");

// The user id under which the media processor takes the local screen.
inline constexpr const char* kLocalScreenUser = "0";

// How the host shares (handed through the meeting unchanged).
struct VncHostParam {
    int32_t nShareMode = 0;  // 0 the whole screen, 1 the window `window`
    int32_t bUseMirrorDriver = 0;
    int32_t bShareSound = 0;   // the machine's played sound goes with the screen (audio 253)
    int32_t nQualityBias = 0;  // 0 balanced, 1 smooth motion, 2 sharp text
    int64_t window = 0;        // share mode 1: the window to share
    int32_t reserved[4] = {};
};

// What a host starts with.
struct VncStartData {
    int32_t frameRate = 0;  // 0: as the quality bias says
    int32_t bitRate = 0;    // bit/s, 0: as the quality bias says
    int32_t reserved[6] = {};
};

// Where a screen share is shown (52 bytes): two equal parameter sets are equal byte for byte.
#pragma pack(push, 4)
struct VncViewParam {
    int64_t window = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t placement[5] = {};
    int32_t zoom = 0;  // percent, 0 = fit
    int32_t extra = 0;
};
#pragma pack(pop)
static_assert(sizeof(VncViewParam) == 52);

// The session a stand-alone host or view opens to the screen-sharing relay.
struct VncConnection {
    char link[1024] = {};  // "tcp:HOST:PORT;" pieces
    uint16_t appId = 0;
    uint32_t roomId = 0;
    uint32_t userId = 0;         // who speaks
    uint32_t viewedUserId = 0;   // a view: whose screen it shows
    char credential[64] = {};    // the GUID text of the room login
};

// One screen picture: 32-bit ARGB (libyuv's ARGB, B G R A in memory), rows without padding.
struct VncPicture {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;  // width * height * 4
};

// Called with each picture on the component's thread; `context` is the one registered.
using VncPictureCallback = void (*)(void* context, const VncPicture& picture);

// Events of a host or a view, on the component's thread.
inline constexpr int kVncEventStarted = 1;
inline constexpr int kVncEventStopped = 2;
inline constexpr int kVncEventFailed = 3;
inline constexpr int kVncEventSizeChanged = 4;
inline constexpr int kVncEventFirstPicture = 5;
inline constexpr int kVncEventReconnect = 6;  // a view's session broke: start the view again

class IVncEventSink {
public:
    virtual void OnVncEvent(int event, int value) = 0;

protected:
    ~IVncEventSink() = default;
};

class IVncHost : public IKXUnknown {
public:
    // `config` is the meeting's configuration element as XML text; the media processor (or
    // none) and the audio component (for shared sound, or none) are kept.
    virtual int Initialize(const char* config, IVncEventSink* sink, IMediaProcessor* processor,
                           IAudioComponent* audio) = 0;
    // Over the media connection: the media processor has taken the host as its screen source.
    virtual int Start(const VncStartData& data) = 0;
    // Stand-alone: through the screen-sharing relay.
    virtual int StartStandalone(const VncConnection& connection, const VncStartData& data) = 0;
    virtual int SetHostParam(const VncHostParam& param) = 0;
    virtual int Stop() = 0;
    // Pictures as they are captured (none clears; clearing waits until it is no longer called).
    virtual int SetPictureCallback(void* context, VncPictureCallback callback) = 0;

protected:
    ~IVncHost() = default;
};

class IScreenPaint : public IKXUnknown {
public:
    virtual int SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual int Show(bool show) = 0;
    virtual int SetText(const char16_t* text) = 0;

protected:
    ~IScreenPaint() = default;
};

// The views of shared screens received through the media processor (which is handed the
// manager as its data render manager and delivers into it by render id). It also offers
// IVideoRenderManager and IVideoViewFrames.
class IVNCRenderManager : public IKXUnknown {
public:
    // A render for the parameters' window; fails when the manager has no room for one more.
    virtual int AddRender2(const VncViewParam& param, uint32_t* renderId) = 0;
    virtual int SetRender(uint32_t renderId, const VncViewParam& param) = 0;
    virtual int RemoveRender(uint32_t renderId) = 0;
    virtual int SetPictureCallback(uint32_t renderId, void* context,
                                   VncPictureCallback callback) = 0;

protected:
    ~IVNCRenderManager() = default;
};

// A shared screen received stand-alone from the screen-sharing relay. Also offers
// IVideoViewFrames (any render id: the view has one picture).
class IVncView : public IKXUnknown {
public:
    virtual int Initialize(IVncEventSink* sink) = 0;
    virtual int Start(const VncConnection& connection, const VncViewParam& param) = 0;
    virtual int SetViewParam(const VncViewParam& param) = 0;
    virtual int Stop() = 0;
    virtual int SetPictureCallback(void* context, VncPictureCallback callback) = 0;

protected:
    ~IVncView() = default;
};

}  // namespace kx
