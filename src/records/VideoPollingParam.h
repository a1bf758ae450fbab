/*
 * Declares a plain record for one broadcast video polling list, compared member by member through
 * its defaulted equality.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"

namespace meetingcore {

// One broadcast video polling list.
struct VideoPollingParam {
    int32_t PollingID = 0;
    int32_t Operation = 0;
    WBASELIB::WString Name;
    int32_t Screen = 0;
    int32_t Window = 0;
    int32_t Interval = 0;  // seconds
    int32_t Status = 0;
    // User ids of the list, held in the order they were given.
    std::vector<uint32_t> Users;
    friend bool operator==(const VideoPollingParam&, const VideoPollingParam&) = default;
};

}  // namespace meetingcore
