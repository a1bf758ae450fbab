/*
 * Declares the reported progress of the running video pollings: one item per polling, gathered in
 * a list and compared member by member.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace meetingcore {

struct VideoPollingStateItem {
    int32_t PollingID = 0;
    // Screen and window are single bytes here, while VideoPollingParam holds them as int32.
    uint8_t Screen = 0;
    uint8_t Window = 0;
    uint32_t CurrentUserID = 0;
    uint32_t NextUserID = 0;
    int32_t Interval = 0;  // seconds
    friend bool operator==(const VideoPollingStateItem&, const VideoPollingStateItem&) = default;
};

// Where each running video polling stands.
struct VideoPollingState {
    std::vector<VideoPollingStateItem> Items;
    friend bool operator==(const VideoPollingState&, const VideoPollingState&) = default;
};

}  // namespace meetingcore
