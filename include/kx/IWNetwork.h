#pragma once

#include "kx/IKXUnknown.h"
#include "kx/SessionTypes.h"

namespace kx {

inline constexpr Guid IID_IWNetwork = MakeGuid("{ECAE2E31-47F3-4365-9552-158C0C727CFB}");

// The listening side of the transport: TCP listeners, applications registered by number, and
// the sessions accepted for them. Accepted sessions share the session manager's numbers and
// limits; each first reports an ACCEPTED record through its application's descriptor.
class IWNetwork : public IKXUnknown {
public:
    // Listens on `address` (a loopback address text, "127.0.0.1" for the local helper) and
    // `port` (0 picks a free one; see *boundPort). Negative when the address is not a loopback
    // address or the port is taken.
    virtual KXRESULT AddTcpListen(const char* address, uint16_t port, uint16_t* boundPort) = 0;
    virtual void RemoveTcpListen(uint16_t port) = 0;
    // Accepts sessions whose hello names `appId` on every listener; the descriptor is copied.
    // Sessions for unregistered applications are refused. Negative when `appId` is already
    // registered or the descriptor is missing.
    virtual KXRESULT RegisterApplication(uint16_t appId, const SessionNotify* notify) = 0;
    virtual void UnregisterApplication(uint16_t appId) = 0;

    // The same operations as the session manager's, for accepted sessions.
    virtual int SendSessionData(uint16_t sessionId, const uint8_t* data, uint32_t length) = 0;
    virtual KXRESULT GetSessionInfo(uint16_t sessionId, SessionAddrInfo* info) = 0;
    virtual const SessionRecord* ReadSessionRecord(uint16_t sessionId) = 0;
    virtual void CloseSession(uint16_t sessionId) = 0;

protected:
    ~IWNetwork() = default;
};

}  // namespace kx
