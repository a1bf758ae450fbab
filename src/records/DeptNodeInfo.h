#pragma once

#include <cstdint>

#include "base/WString.h"

namespace meetingcore {

// One department of the organisation tree.
struct DeptNodeInfo {
    uint8_t Valid = 1;
    WBASELIB::WString NodeID;
    WBASELIB::WString NodeName;
    WBASELIB::WString ParentNodeID;

    friend bool operator==(const DeptNodeInfo&, const DeptNodeInfo&) = default;
};

}  // namespace meetingcore
