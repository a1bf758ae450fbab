#pragma once

#include <cstddef>
#include <cstdint>

#include "kx/IKXUnknown.h"

namespace kx {

inline constexpr Guid CLSID_VideoCapture = MakeGuid("{01E61E19-F77F-40C3-9C03-0A4FBAAB6A6A}");
inline constexpr Guid IID_IVideoCapture = MakeGuid("{180E0C5C-5987-4EE0-94CC-B7921044EFDC}");
inline constexpr Guid IID_IVideoRenderManager = MakeGuid("{0BD30380-54BF-4C48-849B-DD410C63C9F1}");

// Room of a description table.
inline constexpr int kMaxVideoDeviceInfos = 64;
inline constexpr int kVideoDeviceTextLength = 256;

// One camera as the component describes it: its id, a device path unique per physical camera
// and its display name (UTF-16, zero-terminated). The rest belongs to the component.
struct VideoDeviceInfo {
    int32_t id = 0;
    uint32_t reserved = 0;
    char16_t path[kVideoDeviceTextLength] = {};
    char16_t name[kVideoDeviceTextLength] = {};
    uint8_t component[512] = {};
};
static_assert(sizeof(VideoDeviceInfo) == 1544);
static_assert(offsetof(VideoDeviceInfo, path) == 8);
static_assert(offsetof(VideoDeviceInfo, name) == 520);

// Capture and encoding parameters of one camera (zero-filled before use).
struct VideoParam {
    int32_t profile = 0;
    int32_t cameraId = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t captureFrameRate = 0;
    int32_t videoInput = 0;
    int32_t videoStandard = 0;
    int32_t denoise = 0;
    int32_t verticalFlip = 0;
    int32_t extra = 0;
    int32_t horizontalFlip = 0;  // 0 or 1
    int32_t beautyLevel = 0;
    int32_t encoderId = 0;
    int32_t encoderMode = 0;
    int32_t encoderFrameRate = 0;
    int32_t vbrQuality = 0;
    int32_t quality = 0;  // always 100
    int32_t bitRate = 0;  // bit/s
    int32_t keyFrameInterval = 0;
    uint8_t switches[4] = {};  // 0, 1, 1, 1
    uint8_t reserved[72] = {};
};
static_assert(sizeof(VideoParam) == 152);

// One I420 picture.
struct VideoFrame {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int32_t strideY = 0;
    int32_t strideU = 0;
    int32_t strideV = 0;
    int64_t timestampUs = 0;  // steady clock
};

// Receives the captured pictures on the component's capture thread.
class IVideoFrameSink {
public:
    virtual void OnVideoFrame(int32_t cameraId, const VideoFrame& frame) = 0;

protected:
    ~IVideoFrameSink() = default;
};

// A camera (or, before one is chosen, the enumeration of the machine's cameras). Results:
// negative is failure unless said otherwise.
class IVideoCapture : public IKXUnknown {
public:
    // Re-reads the machine's cameras.
    virtual int NotifyCapDeviceChange() = 0;
    virtual int GetDeviceCount() = 0;
    // Fills up to `room` descriptions; answers how many cameras there are.
    virtual int GetDevices(VideoDeviceInfo* table, int room) = 0;
    // Makes this component the camera of the description (before anything else is asked of
    // it as a camera).
    virtual int OpenDevice(const VideoDeviceInfo& device) = 0;
    // 0 on success; the parameters are kept.
    virtual int SetVideoParam(const VideoParam& param) = 0;
    virtual int GetVideoParam(VideoParam* param) = 0;
    // Capture runs (pictures reach the sinks) while enabled and a parameter set is applied.
    virtual int EnableCapture(bool enable) = 0;
    virtual int GetVideoInputCount() = 0;
    // Name of an input into `name` (at most `length` characters with the zero).
    virtual int GetVideoInputInfo(int index, char16_t* name, int length) = 0;
    // Opens the camera's own property page over `window`.
    virtual int ShowPropertyPage(intptr_t window) = 0;
    // Draws `text` (none removes it) in overlay `slot`, at anchor (x, y) where −1 stands for
    // the right or bottom edge.
    virtual int DrawOverlayText(int slot, const char16_t* text, uint32_t colour, int fontSize,
                                int margin, int x, int y) = 0;
    virtual int AddFrameSink(IVideoFrameSink* sink) = 0;
    // Waits until the sink is no longer being called.
    virtual int RemoveFrameSink(IVideoFrameSink* sink) = 0;

protected:
    ~IVideoCapture() = default;
};

// The views of one camera (or of remote pictures), by render id.
class IVideoRenderManager : public IKXUnknown {
public:
    // A new view in `window`; its render id (never 0) in *renderId.
    virtual int CreateView(intptr_t window, int argument, uint32_t* renderId) = 0;
    virtual int SetViewRect(uint32_t renderId, int left, int top, int right, int bottom) = 0;
    virtual int SetDisplayMode(uint32_t renderId, int mode) = 0;
    virtual int ShowView(uint32_t renderId, bool show) = 0;
    virtual int PauseView(uint32_t renderId, bool pause) = 0;
    virtual int DestroyView(uint32_t renderId) = 0;
    virtual int GetViewCount() = 0;

protected:
    ~IVideoRenderManager() = default;
};

}  // namespace kx
