#pragma once

#include <cstdint>

#include "records/VideoView.h"
#include "base/WString.h"

namespace meetingcore {

// What a local recording is asked to be; kept by the caller.
struct RecordRequest {
    int32_t Kind = 2;      // 2 MP4 file, 3 WMV file, 4 WMA audio-only file
    int32_t Quality = 1;   // 1 to 3
    int32_t AreaMode = 1;  // 1 whole screen, 3 the rectangle below
    ViewRect Area;         // left, top, width, height
    intptr_t ClipWindow = 0;
    intptr_t CaptureWindow = 0;
    int32_t Profile = 0;
    WBASELIB::WString Folder;
    int32_t Mode = 0;  // 2 = through the helper process
};

// Where and how the meeting is pushed live.
struct LivePushRequest {
    WBASELIB::WString Url;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t FrameRate = 0;
    int32_t BitRate = 0;
    // 0 keeps the meeting's layout settings; 3 the grid, 1 or 2 picture-in-picture (the main
    // picture narrowed for the thumbnails, or the thumbnails over it).
    int32_t LayoutMode = 0;
};

}  // namespace meetingcore
