#pragma once

#include <cstdint>

#include "base/WString.h"

namespace meetingcore {

// One outgoing call to a terminal.
struct CallInfo {
    using CallType = int32_t;  // 1 when the server omits it

    uint32_t CallID = 0;  // the callee's user id
    WBASELIB::WString CalleeNum;
    WBASELIB::WString CalleeNickName;
    uint8_t RemoveFlag = 0;
    uint8_t Flag1 = 1;
    uint8_t Flag2 = 1;
    uint8_t Flag3 = 1;
    int32_t CallState = 800;  // 801, 802 and 804 count as active
    friend bool operator==(const CallInfo&, const CallInfo&) = default;
};

}  // namespace meetingcore
