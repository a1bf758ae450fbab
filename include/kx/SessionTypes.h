#pragma once

#include <cstdint>

// The records and the notification form shared by the session manager and the network service.
namespace kx {

// Record types.
inline constexpr uint32_t SESSION_EVENT_CREATED = 4097;      // the session is connected
inline constexpr uint32_t SESSION_EVENT_CREATE_FAIL = 4098;  // connecting the session failed
inline constexpr uint32_t SESSION_EVENT_CLOSED = 4099;       // closed by the peer or the network
inline constexpr uint32_t SESSION_EVENT_DATA = 4100;         // one packet was received
inline constexpr uint32_t SESSION_EVENT_ACCEPTED = 4101;     // a listener accepted the session

// One piece of news of a session. Owned by the component: valid until the next
// ReadSessionRecord for the same session or until the session is closed.
struct SessionRecord {
    uint32_t type = 0;
    uint32_t sessionId = 0;         // 16-bit session number in a 32-bit slot
    const uint8_t* data = nullptr;  // the packet of a data record
    uint32_t length = 0;
    uint16_t appId = 0;  // the application id the session was made or accepted for
};

// Called by the component, possibly on a thread of its own, whenever a session has records to
// read: (message id, first parameter (the record type), session number, extra (none),
// context). It should only post a message and return.
using SessionNotifyFunc = void (*)(uint32_t msgId, intptr_t param1, intptr_t sessionId, void* extra,
                                   void* context);

inline constexpr int kSessionNotifyCallback = 5;

// How a session's owner is told about records. Copied by the component.
struct SessionNotify {
    int kind = kSessionNotifyCallback;  // only the callback kind is supported
    SessionNotifyFunc func = nullptr;
    uint32_t msgId = 0;
    void* context = nullptr;
};

// The address of a session's peer.
struct SessionAddrInfo {
    uint32_t ip = 0;  // IPv4, first octet in the lowest byte
    uint16_t port = 0;
};

}  // namespace kx
