#pragma once

#include <cstdint>

#include "kx/IVideoCapture.h"

namespace meetingcore {

struct ViewRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// A video view owned by the caller and filled in by the view operations.
struct VideoView {
    uint8_t created = 0;  // 1 for a local preview made here
    uint8_t MediaID = 0;  // for a local preview, the camera id
    uint32_t UserID = 0;
    int32_t DisplayMode = 0;
    uint32_t RenderID = 0;  // 0 = no view
    // The render manager that made the view, and for a local preview the camera's component;
    // the device that made the view keeps the references.
    kx::IVideoRenderManager* RenderManager = nullptr;
    kx::IVideoCapture* Component = nullptr;
    intptr_t Window = 0;    // the window that hosts the view
    ViewRect Rect;
};

}  // namespace meetingcore
