/*
 * A plain record of four integers for one rights operation, zeroed by default and compared
 * memberwise.
 */
#pragma once

#include <cstdint>

namespace meetingcore {

struct OperateRightsData {
    int32_t Operation = 0;
    int32_t RightType = 0;
    int32_t UserID = 0;
    int32_t RightIndex = 0;
    friend bool operator==(const OperateRightsData&, const OperateRightsData&) = default;
};

}  // namespace meetingcore
