#pragma once

#include <cstdint>
#include <string>

namespace meetingcore {

// What the front server says about the logged-in user.
struct LocalDoMainInfo {
    uint32_t LocalUserID = 0;
    std::string LocalNodeID;
    std::string FrontVersion;  // the login answer's "ver"

    friend bool operator==(const LocalDoMainInfo&, const LocalDoMainInfo&) = default;
};

}  // namespace meetingcore
