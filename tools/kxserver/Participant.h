#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "IConnection.h"
#include "platform/net/MediaPacket.h"

namespace kxserver {

// One user of a live room, as the meeting server keeps it.
struct Participant {
    struct Channel {
        std::string name;
        int state = 0;
    };

    uint32_t userId = 0;
    std::string account;  // empty for anonymous users
    std::string displayName;
    std::string role;
    int terminalType = 1;  // as the client gave it in its room login
    ConnectionPtr connection;
    bool started = false;              // sent 6517: announced to the others and hearing them
    // The session dropped and the place waits for the user's return: nothing goes to it.
    bool held = false;
    // Took over the place of an earlier session the others know of: its start announces
    // nothing.
    bool returning = false;
    std::map<std::string, int> state;  // last-known user-state fields (DataState, ...)
    std::map<int, Channel> audio;      // by channel id
    std::map<int, Channel> video;      // by channel id
    int defVideoDevId = -1;
    std::map<std::string, int> exceptions;  // permission name -> state (0 denied, 1 granted)
    std::string language;
    // Handed out with this meeting login; the media relay's join must show the first, the
    // screen-sharing relay's the second, the whiteboard server's login the third.
    platform::net::MediaCredential mediaCredential{};
    platform::net::MediaCredential screenCredential{};
    // The file server's login must show this one (same form, its own bits).
    platform::net::MediaCredential fileCredential{};
    platform::net::MediaCredential whiteboardCredential{};

    int State(const std::string& name) const {
        auto it = state.find(name);
        return it == state.end() ? 0 : it->second;
    }
    // The chair: the "chairman" role, or chair rights taken during the meeting.
    bool IsChair() const { return role == "chairman" || State("ManagerState") > 0; }
};

// Compares in a time that does not tell how many leading bytes matched.
inline bool SameCredential(const platform::net::MediaCredential& a,
                           const platform::net::MediaCredential& b) {
    uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace kxserver
