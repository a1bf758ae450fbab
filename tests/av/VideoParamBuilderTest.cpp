/*
 * Checks BuildVideoParam, which turns a camera's stored config and the room's limits into a
 * kx::VideoParam. A table of cases covers frame-rate capping with scaling of the key-frame
 * interval, bit-rate capping from the limit in kbit/s, and how the encoder mode follows the capped
 * rate. A second test covers the profile chosen from VideoModal, the width cap, the copied fields
 * and the fixed fields.
 */
#include <gtest/gtest.h>

#include <vector>

#include "av/VideoParamBuilder.h"

namespace {

using meetingcore::BuildVideoParam;
using meetingcore::RoomConfig;
using meetingcore::VideoDeviceConfig;

// The bit-rate limit is in kbit/s: a limit of 2000 caps 3000000 at 2000000.
RoomConfig Limits(int width, int height, int kbits, int frameRate) {
    RoomConfig limits;
    limits.VideoWidth = width;
    limits.VideoHeight = height;
    limits.VideoBitrate = kbits;
    limits.VideoFrameRate = frameRate;
    return limits;
}

// The camera id and the 1280x720 size are fixed, so only the rate and mode fields vary between
// cases.
VideoDeviceConfig Camera(int frameRate, int keyFrames, int bitrate, int mode, int modal) {
    VideoDeviceConfig config;
    config.CapDevId = 3;
    config.Width = 1280;
    config.Height = 720;
    config.FrameRate = frameRate;
    config.KeyFrameInterval = keyFrames;
    config.Bitrate = bitrate;
    config.EncoderMode = mode;
    config.VideoModal = modal;
    return config;
}

TEST(VideoParamBuilder, RatesAndModesFollowTheProductsLimits) {
    struct Case {
        const char* name;
        VideoDeviceConfig config;
        RoomConfig limits;
        int frameRate;
        int keyFrames;
        int bitRate;
        int mode;
    };
    const RoomConfig wide = Limits(1920, 1080, 4000, 30);
    // Worked cases: 30 fps with interval 60 under a limit of 15 gives 15 and 30; 25 with 50 under
    // 12 gives 12 and 24. Mode 0 becomes 2 at or below 512000 and 1 above it, and mode 3 at a low
    // rate becomes 2. The last case picks its mode from the capped 500000, not from the configured
    // 900000.
    const std::vector<Case> cases = {
        {"frame rate above the limit scales the key-frame interval", Camera(30, 60, 1000000, 1, 3),
         Limits(1920, 1080, 4000, 15), 15, 30, 1000000, 1},
        {"truncated scaling", Camera(25, 50, 1000000, 1, 3), Limits(1920, 1080, 4000, 12), 12, 24,
         1000000, 1},
        {"within the limit", Camera(15, 45, 1000000, 1, 3), wide, 15, 45, 1000000, 1},
        {"bit rate capped at the limit in kbit/s", Camera(15, 45, 3000000, 1, 3),
         Limits(1920, 1080, 2000, 30), 15, 45, 2000000, 1},
        {"mode 0 at exactly 512000 becomes 2", Camera(15, 45, 512000, 0, 3), wide, 15, 45, 512000,
         2},
        {"mode 0 at 512001 becomes 1", Camera(15, 45, 512001, 0, 3), wide, 15, 45, 512001, 1},
        {"mode 1 stays at a low rate", Camera(15, 45, 256000, 1, 3), wide, 15, 45, 256000, 1},
        {"mode 3 at a low rate becomes 2", Camera(15, 45, 256000, 3, 3), wide, 15, 45, 256000, 2},
        {"the capped rate decides the mode", Camera(15, 45, 900000, 0, 3),
         Limits(1920, 1080, 500, 30), 15, 45, 500000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kx::VideoParam param = BuildVideoParam(c.config, c.limits);
        EXPECT_EQ(param.captureFrameRate, c.frameRate);
        // The capture and encoder frame rates both take the capped value.
        EXPECT_EQ(param.encoderFrameRate, c.frameRate);
        EXPECT_EQ(param.keyFrameInterval, c.keyFrames);
        EXPECT_EQ(param.bitRate, c.bitRate);
        EXPECT_EQ(param.encoderMode, c.mode);
    }
}

TEST(VideoParamBuilder, ProfileSizeAndFixedFields) {
    struct Case {
        int modal;
        int profile;
    };
    // VideoModal 0 maps to profile 2, 1 to 1, 2 to 3 and 3 to 0; an out-of-range -1 gives 3, the
    // same as 2.
    for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{2, 3}, Case{3, 0}, Case{-1, 3}}) {
        EXPECT_EQ(BuildVideoParam(Camera(15, 30, 1, 1, c.modal), Limits(640, 480, 1, 30)).profile,
                  c.profile)
            << c.modal;
    }

    VideoDeviceConfig config = Camera(15, 30, 100000, 1, 3);
    config.Width = -1;  // compared unsigned: a huge width gives the limit
    config.Height = 360;
    // HSlip 5 gives a flip of 1 and HSlip -1 gives 0, so only the sign of the value matters here.
    config.HSlip = 5;
    config.VSlip = 1;
    config.Extra = 42;
    config.BeautyLevel = 3;
    config.EncoderID = 8;
    config.VBRQuality = 9;
    const kx::VideoParam param = BuildVideoParam(config, Limits(640, 480, 1000, 30));
    EXPECT_EQ(param.width, 640);
    EXPECT_EQ(param.height, 360);
    EXPECT_EQ(param.horizontalFlip, 1);
    EXPECT_EQ(param.verticalFlip, 1);
    EXPECT_EQ(param.extra, 42);
    EXPECT_EQ(param.beautyLevel, 3);
    EXPECT_EQ(param.encoderId, 8);
    EXPECT_EQ(param.vbrQuality, 9);
    EXPECT_EQ(param.cameraId, 3);
    // Quality 100 and switches {0,1,1,1} do not come from the config fields set above.
    EXPECT_EQ(param.quality, 100);
    EXPECT_EQ(std::vector<int>(param.switches, param.switches + 4), (std::vector<int>{0, 1, 1, 1}));
    config.HSlip = -1;
    EXPECT_EQ(BuildVideoParam(config, Limits(640, 480, 1000, 30)).horizontalFlip, 0);
}

}  // namespace
