#pragma once

#include <array>
#include <vector>

#include "av/LocalVideoInfo.h"
#include "kx/IComponentFactory.h"
#include "kx/IVideoCapture.h"

namespace meetingcore {

// Owns the records of the open cameras (at most kMaxCameras, sorted by camera id) and the
// description table the video capture component last reported.
class LocalVideoDevice {
public:
    using Container = LocalVideoInfo::Container;

    explicit LocalVideoDevice(kx::IComponentFactory* factory) : factory_(factory) {}
    LocalVideoDevice(const LocalVideoDevice&) = delete;
    LocalVideoDevice& operator=(const LocalVideoDevice&) = delete;
    ~LocalVideoDevice() { Release(); }

    // A component made and released again: whether cameras can be used at all.
    kx::KXRESULT CreateVideoComponent();
    // Enumerates the cameras and opens the first ones (up to kMaxCameras with several
    // cameras allowed, else one).
    kx::KXRESULT Init(bool multiCamera);
    // A record for one description: its own component bound to the camera and its render
    // manager. False for a description without path or name, or when a part cannot be made.
    bool CreateContainer(const kx::VideoDeviceInfo& info, Container& out);
    // Compares the cameras reported now with the table: records of cameras that are gone are
    // released and listed in `removed`, cameras without a record are opened; records of
    // cameras not seen before are listed in `added`.
    // With no camera open yet, enumerates again (as Init) and lists every record as added.
    void CheckCameras(bool multiCamera, std::vector<Container>& added,
                      std::vector<Container>& removed);
    void Release();

    std::vector<Container>& Cameras() { return cameras_; }
    const std::vector<Container>& Cameras() const { return cameras_; }
    Container* Find(int cameraId);
    int IndexOf(int cameraId) const;

    bool VideoEnabled() const { return videoEnabled_; }
    void SetEnableVideo(bool enable);
    // Applies the parameters to the camera; 0 on success.
    int VideoParam(int cameraId, const kx::VideoParam& param);

private:
    // Fills `table` from `component`; the number of cameras reported, negative on failure.
    static int ReadTable(kx::IVideoCapture* component,
                         std::array<kx::VideoDeviceInfo, kx::kMaxVideoDeviceInfos>& table);
    bool InOldTable(const char16_t* path) const;
    void AppendSorted(Container record);

    kx::IComponentFactory* factory_;
    int reportedCount_ = 0;
    std::vector<Container> cameras_;
    bool videoEnabled_ = true;
    std::array<kx::VideoDeviceInfo, kx::kMaxVideoDeviceInfos> table_{};
};

}  // namespace meetingcore
