// What the screen-sharing tests and benchmarks share: the session record of a stand-alone host
// or view to the tests' loopback relay.
#pragma once

#include <cstdio>
#include <string>

#include "kx/IVncComponents.h"

namespace vnctest {

// A session as `user` of room 1001 through the relay at `link`; a view shows `viewed`'s screen.
inline kx::VncConnection RelayConnection(const std::string& link, uint32_t user,
                                         uint32_t viewed = 0) {
    kx::VncConnection connection;
    std::snprintf(connection.link, sizeof connection.link, "%s", link.c_str());
    connection.appId = 30;
    connection.roomId = 1001;
    connection.userId = user;
    connection.viewedUserId = viewed;
    // The loopback relay takes any credential.
    std::snprintf(connection.credential, sizeof connection.credential, "%s",
                  "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    return connection;
}

}  // namespace vnctest
