#pragma once

#include <cstdint>

namespace meetingcore {

// Where and how a text is drawn over the video: position code, font size, colour (0xRRGGBB).
struct VideoOSDItem {
    int32_t Pos = 0;
    int32_t Size = 0;
    int32_t Color = 0;

    friend bool operator==(const VideoOSDItem&, const VideoOSDItem&) = default;
};

// The display style of the on-screen texts: the date and time, the user name, and a third text.
struct VideoOSDParam {
    VideoOSDItem DateTime;
    VideoOSDItem UserName;
    VideoOSDItem Third;

    friend bool operator==(const VideoOSDParam&, const VideoOSDParam&) = default;
};

}  // namespace meetingcore
