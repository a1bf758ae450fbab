#pragma once

#include <cstdint>
#include <vector>

#include "base/Guid.h"
#include "base/WString.h"

namespace meetingcore {

// One address of a server: port 0 means the default port 1089.
struct ServerEntry {
    int32_t Port = 0;
    WBASELIB::WString Addr;

    friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};

// Where a session goes.
struct ServerParam {
    int32_t Kind = 0;
    int32_t AppID = 0;
    int32_t CheckCode = 0;
    WBASELIB::Guid Guid;
    std::vector<ServerEntry> Servers;
    WBASELIB::WString Link;   // used unchanged when not empty
    WBASELIB::WString Extra;  // carried unchanged

    friend bool operator==(const ServerParam&, const ServerParam&) = default;
};

}  // namespace meetingcore
