#pragma once

#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Deployment.h"
#include "SeatBook.h"
#include "ServiceRouter.h"
#include "platform/net/Acceptor.h"
#include "platform/net/IoThread.h"
#include "platform/net/Limits.h"

namespace kxserver {

struct KxServerOptions {
    std::string address = "127.0.0.1";  // where to listen
    uint16_t port = 1089;               // 0 picks a free port
    std::string advertisedHost;         // named to clients as the meeting server; empty: address
    uint16_t advertisedPort = 0;        // the same for its port (a proxy's); 0: the listening port
    AppIds apps;
    // The file server's folder (empty: a temporary one, removed at the end) and its limits.
    FileServerSettings files;
    // Per connection; limits.maxSendQueue bounds what waits for a peer that reads slowly or
    // not at all (such a session is closed).
    platform::net::Limits limits;
    // Connections held at once, handshakes included; one over the cap is closed at once.
    std::size_t maxConnections = kDefaultMaxConnections;
    // A seat's token not taken by a meeting login within this is gone.
    std::chrono::milliseconds seatLifetime{60000};
    // The place of a user whose meeting session ends without 6505 is kept this long for its
    // return (a new login of the same user takes it over unseen by the others); zero: the
    // user leaves at once.
    std::chrono::milliseconds seatGrace{15000};
    SeatBook::Clock clock;                 // for the seats' lifetime; empty: the steady clock
    ServiceRouter::RequestHook onRequest;  // see ServiceRouter::SetRequestHook; may be empty

    static constexpr std::size_t kDefaultMaxConnections = 1000;
};

// The service on the network: one listening port, one thread. Each accepted session is routed
// by its hello's application id; its packets carry session-layer frames of XML.
class KxServer {
public:
    KxServer(Deployment deployment, KxServerOptions options);
    ~KxServer();
    KxServer(const KxServer&) = delete;
    KxServer& operator=(const KxServer&) = delete;

    // Listens and starts the service thread; false with a reason when the port cannot be had or
    // two services would share an application id.
    bool Start(std::string& error);
    uint16_t Port() const { return port_; }
    // Bytes waiting in the sessions' send queues: now, and the most there ever were at once.
    std::size_t QueuedBytes() const { return queued_->Bytes(); }
    std::size_t QueuedBytesPeak() const { return queued_->PeakBytes(); }
    // Media the two relays keep for slow subscribers: now, and the most each kept at once,
    // added.
    std::size_t MediaHeldBytes() const {
        return router_ ? router_->Relay().HeldBytes() + router_->ScreenRelay().HeldBytes() : 0;
    }
    std::size_t MediaHeldBytesPeak() const {
        return router_ ? router_->Relay().HeldBytesPeak() + router_->ScreenRelay().HeldBytesPeak()
                       : 0;
    }
    // Closes the listener and every session, then joins the thread. Idempotent.
    void Stop();

private:
    class Session;

    platform::net::Acceptor::AcceptHandler Route(const platform::net::Hello& hello);
    void Adopt(std::shared_ptr<platform::net::Connection> connection, uint16_t appId);
    void OnPacket(const std::shared_ptr<Session>& session, const std::vector<uint8_t>& packet);
    void OnTransportClosed(const std::shared_ptr<Session>& session,
                           platform::net::Connection::CloseReason reason);
    void Ended(const std::shared_ptr<Session>& session);
    // While a relay keeps media, hands it to the transports every tick.
    void SchedulePump();

    static constexpr std::chrono::milliseconds kMediaPumpTick{2};

    Deployment deployment_;
    KxServerOptions options_;
    platform::net::IoThread io_;
    std::shared_ptr<platform::net::Acceptor> acceptor_;
    std::unique_ptr<ServiceRouter> router_;
    std::unique_ptr<asio::steady_timer> pump_;  // service thread only
    bool pumping_ = false;
    std::map<uint64_t, std::shared_ptr<Session>> sessions_;  // service thread only
    std::shared_ptr<platform::net::SendQueueGauge> queued_ =
        std::make_shared<platform::net::SendQueueGauge>();
    uint64_t nextId_ = 1;
    uint16_t port_ = 0;
    bool running_ = false;
};

}  // namespace kxserver
