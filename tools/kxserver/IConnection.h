#pragma once

#include <cstdint>
#include <memory>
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
    // Ends the session after what was queued has been written. The router hears of the close
    // later (never from inside this call).
    virtual void Close() = 0;
};

using ConnectionPtr = std::shared_ptr<IConnection>;

}  // namespace kxserver
