#pragma once

#include <cstdint>

#include "base/WString.h"

namespace meetingcore {

// How the pictures of a live push are placed on the canvas.
struct LivePushLayout {
    int32_t selector = 0;
    int32_t mode = 0;
    int32_t corner = 0;

    friend bool operator==(const LivePushLayout&, const LivePushLayout&) = default;
};

// What a live push sends and where: the canvas, the layout of ordinary pictures, the layout used
// while shared content is among the pictures, and the push address.
struct LivePushSettings {
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    LivePushLayout pictures;
    LivePushLayout withSharedContent;
    WBASELIB::WString pushAddress;

    friend bool operator==(const LivePushSettings&, const LivePushSettings&) = default;
};

}  // namespace meetingcore
