#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "DeviceJournal.h"
#include "DeviceProfile.h"
#include "ListenerSet.h"
#include "PacedThread.h"
#include "RefCounted.h"
#include "VideoRenderManager.h"
#include "kx/IVideoCapture.h"
#include "kx/KXPtr.h"
#include "media/TestPattern.h"
#include "media/TextMask.h"

namespace kx::framework {

// A generated camera of the device profile (before OpenDevice, the enumeration of them).
// While capture is enabled and a parameter set is applied, a thread hands I420 pictures of the
// applied size to the frame sinks at the applied frame rate: the camera's moving test pattern
// with the overlay texts drawn in. Every call is recorded in the journal; the camera's render
// manager is reached through QueryInterface.
class VideoCapture final : public RefCounted<IVideoCapture, IDeviceJournal> {
public:
    static constexpr int kMinSide = 16;
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxFrameRate = 60;
    static constexpr int kOverlaySlots = 16;
    static constexpr std::size_t kMaxOverlayText = 1024;  // UTF-16 units drawn of a text

    explicit VideoCapture(std::shared_ptr<DeviceProfileSource> profiles);

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int NotifyCapDeviceChange() override;
    int GetDeviceCount() override;
    int GetDevices(VideoDeviceInfo* table, int room) override;
    int OpenDevice(const VideoDeviceInfo& device) override;
    int SetVideoParam(const VideoParam& param) override;
    int GetVideoParam(VideoParam* param) override;
    int EnableCapture(bool enable) override;
    int GetVideoInputCount() override;
    int GetVideoInputInfo(int index, char16_t* name, int length) override;
    int ShowPropertyPage(intptr_t window) override;
    int DrawOverlayText(int slot, const char16_t* text, uint32_t colour, int fontSize, int margin,
                        int x, int y) override;
    int AddFrameSink(IVideoFrameSink* sink) override;
    int RemoveFrameSink(IVideoFrameSink* sink) override;

    std::vector<std::string> JournalEntries() override { return journal_.Entries(); }

private:
    // One overlay text, drawn once into its mask when it is set.
    struct Overlay {
        std::shared_ptr<const media::AlphaMask> mask;
        uint8_t luma = 0;
        int margin = 0;
        int x = 0;
        int y = 0;
    };
    // What the capture thread runs with.
    struct CaptureSetup {
        int32_t cameraId = 0;
        int width = 0;
        int height = 0;
        int frameRate = 0;
    };

    ~VideoCapture() override;

    // The cameras of the profile as it is now (every question about them reads it again).
    std::vector<CameraEntry> ReadCameras();
    // Starts, restarts or stops the capture thread after a change of what it depends on.
    void UpdateCapture();
    void CaptureLoop(PacedThread& thread, const CaptureSetup& setup);
    void DrawOverlays(media::I420Picture& picture);

    const std::shared_ptr<DeviceProfileSource> profiles_;
    const KXPtr<VideoRenderManager> renderManager_;
    Journal journal_;
    ListenerSet<IVideoFrameSink> sinks_;

    std::mutex mutex_;                   // the state below
    std::optional<CameraEntry> camera_;  // the camera this component was opened as
    std::optional<VideoParam> param_;
    bool enabled_ = false;
    std::optional<CaptureSetup> running_;  // what the capture thread was started with
    std::map<int, Overlay> overlays_;

    ThreadSlot capture_;
};

}  // namespace kx::framework
