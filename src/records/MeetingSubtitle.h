/*
 * Value records of a subtitle and its content; a new SubtitleData starts with Align 1, FontColor
 * 65280 and FontSize 2, the rest zero or empty.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"

namespace meetingcore {

struct SubtitleData {
    int32_t Type = 0;
    int32_t Align = 1;
    int32_t FontColor = 65280;
    int32_t FontSize = 2;
    WBASELIB::WString Content;
    friend bool operator==(const SubtitleData&, const SubtitleData&) = default;
};

// A subtitle to show on the receivers' videos.
struct MeetingSubtitle {
    // Equality compares this list in order.
    std::vector<uint32_t> DstUsers;
    int32_t Duration = 0;
    SubtitleData Data;
    friend bool operator==(const MeetingSubtitle&, const MeetingSubtitle&) = default;
};

}  // namespace meetingcore
