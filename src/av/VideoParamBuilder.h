#pragma once

#include "kx/IVideoCapture.h"
#include "records/RoomConfig.h"
#include "records/VideoDeviceConfig.h"

namespace meetingcore {

// The capture parameters of a camera's settings within the product's limits (its room
// block's "MaxVideoWidth", "MaxVideoHeight", "MaxVideoBitrate" in kbit/s and "MaxFrameRate").
kx::VideoParam BuildVideoParam(const VideoDeviceConfig& config, const RoomConfig& limits);

}  // namespace meetingcore
