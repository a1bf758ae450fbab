#pragma once

#include "kx/IKXUnknown.h"
#include "kx/SessionTypes.h"

namespace kx {

inline constexpr Guid IID_ISessionManager2 = MakeGuid("{A413E359-E79F-4804-B166-34B77ED20D2F}");

// Client sessions to servers over the transport: one TCP connection per session, opened from a
// link text, with hello and answer, packets both ways, keep-alives and an idle limit.
class ISessionManager : public IKXUnknown {
public:
    // Starts a session to `link` ("tcp:HOST:PORT;..." as UTF-8, pieces tried in order) for
    // application `appId`. Answers the session number, 0 when the link has no usable piece,
    // the descriptor is missing or the manager is stopped. The outcome comes later as a
    // CREATED or CREATE_FAIL record.
    virtual uint16_t CreateSession(const char* link, int sessionType, uint16_t appId,
                                   const SessionNotify* notify) = 0;
    // Sends one packet. 0 when it was queued; anything else is failure (unknown or closed
    // session, not yet connected, packet above the limit). A packet that would pass the send
    // queue's limit (8 MiB waiting for a server that does not read) is refused and ends the
    // session with a CLOSED record.
    virtual int SendSessionData(uint16_t sessionId, const uint8_t* data, uint32_t length) = 0;
    // Fills the peer's address. Non-negative when the session is connected.
    virtual KXRESULT GetSessionInfo(uint16_t sessionId, SessionAddrInfo* info) = 0;
    // The session's next pending record, or none.
    virtual const SessionRecord* ReadSessionRecord(uint16_t sessionId) = 0;
    // Closes the session and forgets its records; no record is reported for it afterwards, and
    // once this returns (on another thread than the component's) its notification function is
    // not called again.
    virtual void CloseSession(uint16_t sessionId) = 0;
    // Closes every session and listener and stops the transport's thread.
    virtual void Stop() = 0;
    // Limits for sessions made, and listeners opened, from now on (in milliseconds and bytes;
    // 0 keeps a value). Defaults: connect 5000 per piece, keep-alive after 10000 without sending,
    // close after 30000 without receiving, packets up to 1048576 bytes.
    virtual void SetTransportLimits(uint32_t connectMs, uint32_t keepAliveMs, uint32_t idleMs,
                                    uint32_t maxPacket) = 0;

protected:
    ~ISessionManager() = default;
};

}  // namespace kx
