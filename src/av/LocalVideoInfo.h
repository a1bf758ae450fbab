#pragma once

#include <cstdint>
#include <vector>

#include "kx/IVideoCapture.h"
#include "kx/KXPtr.h"

namespace meetingcore {

// At most this many cameras are open at once.
inline constexpr int kMaxCameras = 6;

// The open cameras as they are handed to other parts: the default camera and one record per
// camera, each record holding its own references.
struct LocalVideoInfo {
    struct Container {
        int32_t id = 0;
        kx::KXPtr<kx::IVideoCapture> component;
        kx::KXPtr<kx::IVideoRenderManager> renderManager;
        int32_t active = 0;
        kx::VideoDeviceInfo info;
    };

    int32_t defaultCameraId = -1;
    std::vector<Container> cameras;
};

}  // namespace meetingcore
