/*
 * Turns a camera's stored settings into capture parameters. Size, bit rate and frame rate are
 * clamped to the room limits, and the encoder mode is chosen from the final bit rate.
 */
#include "av/VideoParamBuilder.h"

#include <algorithm>
#include <cstdint>

namespace meetingcore {
namespace {

constexpr int32_t kVideoQuality = 100;
// Bit rates up to this use the encoder's mode 2, higher ones mode 1.
constexpr int64_t kLowBitRate = 512000;

int32_t ProfileOfModal(int32_t modal) {
    switch (modal) {
        case 0:
            return 2;
        case 1:
            return 1;
        case 3:
            return 0;
        default:
            return 3;
    }
}

// Compared as unsigned, a negative value counts as huge: width -1 with limit 1280 gives 1280,
// while a negative limit lets any non-negative value through.
int32_t UnsignedMin(int32_t value, int32_t limit) {
    return static_cast<int32_t>(
        std::min(static_cast<uint32_t>(value), static_cast<uint32_t>(limit)));
}

}  // namespace

kx::VideoParam BuildVideoParam(const VideoDeviceConfig& config, const RoomConfig& limits) {
    kx::VideoParam param{};
    param.profile = ProfileOfModal(config.VideoModal);
    param.cameraId = config.CapDevId;
    param.width = UnsignedMin(config.Width, limits.VideoWidth);
    param.height = UnsignedMin(config.Height, limits.VideoHeight);
    param.videoInput = config.VideoInput;
    param.videoStandard = config.VideoStandard;
    param.denoise = config.Denoise;
    param.verticalFlip = config.VSlip;
    param.extra = config.Extra;
    param.horizontalFlip = config.HSlip > 0 ? 1 : 0;
    param.beautyLevel = config.BeautyLevel;
    param.encoderId = config.EncoderID;
    param.encoderMode = config.EncoderMode;
    param.vbrQuality = config.VBRQuality;
    param.quality = kVideoQuality;
    param.captureFrameRate = config.FrameRate;
    param.encoderFrameRate = config.FrameRate;
    param.bitRate = static_cast<int32_t>(
        std::min<int64_t>(config.Bitrate, static_cast<int64_t>(limits.VideoBitrate) * 1000));
    param.keyFrameInterval = config.KeyFrameInterval;
    if (config.FrameRate > limits.VideoFrameRate && config.FrameRate > 0) {
        param.captureFrameRate = limits.VideoFrameRate;
        param.encoderFrameRate = limits.VideoFrameRate;
        // The key-frame interval is scaled with the frame rate, so the time between key frames
        // stays the same: 30 fps, interval 60 and limit 15 give 15 * 60 / 30 = 30.
        param.keyFrameInterval = static_cast<int32_t>(static_cast<int64_t>(limits.VideoFrameRate) *
                                                      config.KeyFrameInterval / config.FrameRate);
    }
    // Mode 1 is kept; any other mode is replaced using the already capped bit rate, so 384000
    // gives 2 and 1000000 gives 1.
    if (param.encoderMode != 1) {
        param.encoderMode = param.bitRate <= kLowBitRate ? 2 : 1;
    }
    param.switches[0] = 0;
    param.switches[1] = 1;
    param.switches[2] = 1;
    param.switches[3] = 1;
    return param;
}

}  // namespace meetingcore
