#pragma once

#include <cstdint>

#include "kx/IKXUnknown.h"

namespace kx {

// The media connection of a meeting: one session to the AV server that the meeting server names
// in its room login answer (the address, the application id and the credential of `AVServer`).
// The user interface makes it and hands it to the meeting's AV share component, whose media
// processor sends and receives through it.
inline constexpr Guid CLSID_KspConnection = MakeGuid("{C3FF85DC-D039-4B5F-9086-C82F2A8B0DBD}");
inline constexpr Guid IID_IKspConnection = MakeGuid("{5FDF47CA-0B9E-407C-9883-894FD28AEF09}");

// Session types.
inline constexpr int kKspSessionDirect = 1;
inline constexpr int kKspSessionProxy = 2;

// Statuses. The login check takes 2, or 3 on a proxy session, as usable.
inline constexpr int kKspStatusIdle = 0;
inline constexpr int kKspStatusConnecting = 1;
inline constexpr int kKspStatusConnected = 2;
inline constexpr int kKspStatusProxyConnected = 3;
inline constexpr int kKspStatusRefused = 4;  // the server refused the join
inline constexpr int kKspStatusLost = 5;     // was usable, then closed
inline constexpr int kKspStatusFailed = 6;   // no server answered, or it closed before the join

// Status changes, on the connection's own thread.
class IKspConnectionSink {
public:
    virtual void OnKspStatus(int status) = 0;

protected:
    ~IKspConnectionSink() = default;
};

class IKspConnection : public IKXUnknown {
public:
    // Starts connecting to `link` ("tcp:HOST:PORT;" pieces) with the application id, and joins
    // as `userId` of room `roomId` with `credential` (the GUID text the room login handed out).
    // Answers at once (negative when the arguments are unusable); the status follows.
    virtual int Connect(const char* link, uint16_t appId, uint32_t roomId, uint32_t userId,
                        const char* credential) = 0;
    // Closes the session (status idle); no sink call follows.
    virtual int Close() = 0;
    virtual int GetSessionType() = 0;
    virtual int GetStatus() = 0;
    // One sink (none clears it); clearing waits until it is no longer being called.
    virtual int SetSink(IKspConnectionSink* sink) = 0;

protected:
    ~IKspConnection() = default;
};

}  // namespace kx
