#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "ListenerSet.h"
#include "RefCounted.h"
#include "kx/IKspConnection.h"
#include "platform/net/IoThread.h"
#include "platform/net/Limits.h"
#include "platform/net/MediaPacket.h"

namespace platform::net {
class Connection;
class Connector;
}  // namespace platform::net

namespace kx::framework {

// What the media connection hands to the media processor: every media packet the relay sends
// after the join (on the connection's thread), and the status changes.
class IKspPacketSink {
public:
    virtual void OnKspPacket(const platform::net::MediaPacket& packet) = 0;
    virtual void OnKspChannelStatus(int status) = 0;

protected:
    ~IKspPacketSink() = default;
};

// The framework's own side of the media connection, queried from it: the media processor
// sends its packets and takes the relay's through it.
inline constexpr Guid IID_IKspMediaChannel = MakeGuid("{6E0C2B7A-51D4-4C8F-A3E9-0B7D12F4C6A8}");

class IKspMediaChannel : public IKXUnknown {
public:
    // False when the session is not joined or the packet cannot be sent.
    virtual bool SendMedia(const platform::net::MediaPacket& packet) = 0;
    virtual int AddPacketSink(IKspPacketSink* sink) = 0;
    // The user the session joins as (0 before Connect).
    virtual uint32_t UserId() = 0;
    // Waits until the sink is no longer being called.
    virtual int RemovePacketSink(IKspPacketSink* sink) = 0;

protected:
    ~IKspMediaChannel() = default;
};

// A session to the media relay: hello with the application id and the direct session type,
// then JOIN with room, user and credential. The status moves from connecting to connected when
// the relay accepts the join, to refused when it (or the hello's answer) refuses, to failed
// when no server answers, and from connected to lost when the session ends.
class KspConnection final : public RefCounted<IKspConnection, IKspMediaChannel> {
public:
    KspConnection();
    // Shorter time limits, for tests.
    explicit KspConnection(const platform::net::Limits& limits);

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int Connect(const char* link, uint16_t appId, uint32_t roomId, uint32_t userId,
                const char* credential) override;
    int Close() override;
    int GetSessionType() override { return kKspSessionDirect; }
    int GetStatus() override { return status_; }
    int SetSink(IKspConnectionSink* sink) override;

    bool SendMedia(const platform::net::MediaPacket& packet) override;
    int AddPacketSink(IKspPacketSink* sink) override;
    int RemovePacketSink(IKspPacketSink* sink) override;
    uint32_t UserId() override;

private:
    ~KspConnection() override;

    // On the connection's thread, for the session of `generation` only.
    void OnConnector(uint64_t generation, int result,
                     std::shared_ptr<platform::net::Connection> connection);
    void OnPacket(uint64_t generation, std::span<const uint8_t> body);
    void OnClosed(uint64_t generation);
    // Moves the session of `generation` to `status` and tells the sinks, unless the session
    // is no longer the current one.
    void SetStatus(uint64_t generation, int status);
    void Notify(uint64_t generation, int status);
    bool Current(uint64_t generation);
    void Drop(std::shared_ptr<platform::net::Connection>& connection,
              std::shared_ptr<platform::net::Connector>& connector);

    const platform::net::Limits limits_;
    platform::net::IoThread io_;
    ListenerSet<IKspConnectionSink> sink_;
    ListenerSet<IKspPacketSink> packetSinks_;
    std::atomic<int> status_{kKspStatusIdle};

    std::mutex mutex_;         // the session below
    uint64_t generation_ = 0;  // bumped by every Connect and Close
    IKspConnectionSink* sinkPointer_ = nullptr;
    platform::net::MediaPacket join_;
    std::shared_ptr<platform::net::Connector> connector_;
    std::shared_ptr<platform::net::Connection> connection_;
};

}  // namespace kx::framework
