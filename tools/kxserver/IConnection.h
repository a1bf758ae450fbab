#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class TiXmlElement;

namespace kxserver {

// One accepted session as the services see it: decoded "cmd" elements come in through the
// router, answers go out through Send. Everything runs on the service's one thread.
class IConnection {
public:
    virtual ~IConnection() = default;
    virtual uint64_t Id() const = 0;
    // Encodes and queues one message; a closed connection drops it.
    virtual void Send(const TiXmlElement& cmd) = 0;
    // Queues one packet body as it stands (the media relay's packets). False when it was not
    // taken: the session is closed, or its send queue is full and the session ends.
    virtual bool SendPacket(std::span<const uint8_t> body) = 0;
    // Bytes waiting to be sent to the peer.
    virtual std::size_t QueuedBytes() const = 0;
    // Ends the session after what was queued has been written. The router hears of the close
    // later (never from inside this call).
    virtual void Close() = 0;
};

using ConnectionPtr = std::shared_ptr<IConnection>;

}  // namespace kxserver
