#pragma once

#include <cstdint>

namespace meetingcore {

// The video settings of one camera, kept per camera id.
struct VideoDeviceConfig {
    int32_t EncoderID = 0;
    int32_t EncoderMode = 0;
    int32_t FrameRate = 0;
    int32_t VBRQuality = 0;
    int32_t Bitrate = 0;           // bit/s
    int32_t KeyFrameInterval = 0;  // frames
    int32_t CapDevId = 0;          // the camera id
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t VideoInput = 0;
    int32_t VideoStandard = 0;
    int32_t Reserved = 0;
    int32_t Denoise = 0;
    int32_t VSlip = 0;  // vertical flip
    int32_t HSlip = 0;  // horizontal flip; -1 keeps the stored value
    int32_t ShowSysTime = 0;
    int32_t ShowUserName = 0;
    int32_t DefCamera = 0;
    int32_t AutoAdjust = 0;
    int32_t VideoModal = 0;
    int32_t BeautyLevel = 0;  // -1 keeps the stored value
    int32_t Extra = 0;        // copied into the capture parameters

    friend bool operator==(const VideoDeviceConfig&, const VideoDeviceConfig&) = default;
};

}  // namespace meetingcore
