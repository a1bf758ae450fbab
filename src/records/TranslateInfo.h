#pragma once

#include <cstdint>
#include <map>

#include "base/WString.h"

namespace meetingcore {

// One interpretation channel, keyed by the translating user's id.
struct TranslateInfo {
    WBASELIB::WString SrcCode;
    WBASELIB::WString SrcDesc;
    WBASELIB::WString DstCode;
    WBASELIB::WString DstDesc;
    friend bool operator==(const TranslateInfo&, const TranslateInfo&) = default;
};

using TranslateMap = std::map<uint32_t, TranslateInfo>;

}  // namespace meetingcore
