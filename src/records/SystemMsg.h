#pragma once

#include <cstdint>

#include "base/WString.h"

namespace meetingcore {

// A system notice from the meeting server.
struct SystemMsg {
    int32_t ID = 0;
    int32_t Type = 1;
    WBASELIB::WString Msg;
    friend bool operator==(const SystemMsg&, const SystemMsg&) = default;
};

}  // namespace meetingcore
