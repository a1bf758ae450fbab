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

inline constexpr int32_t kDefaultServerPort = 1089;

// Builds the link text from the server list when it is empty: one piece "tcp:ADDRESS:PORT;"
// per entry with an address, in list order, port 0 giving 1089; an address that already is a
// piece ("tcp:…") stands as it is. A non-empty link is kept unchanged. True when the link is not empty afterwards.
bool BuildServerLink(ServerParam& param);

}  // namespace meetingcore
