/*
 * Runs the listening server on one service thread: accepted transport connections become Sessions
 * implementing IConnection, and their openings, decoded text frames, media packets and closes are
 * handed to a ServiceRouter. Start builds the acceptor, the router with its file server and
 * seat-grace timers, the pump timer and the service thread in that order, dropping the acceptor
 * and router when a step fails. Stop runs the teardown on the service thread and waits for it.
 * Transport handlers hold only weak references to sessions, and a session reaches the router's
 * OnClosed once, through End.
 */
#include "KxServer.h"

#include <asio/post.hpp>
#include <future>

#include "CmdXml.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "platform/net/SessionFrame.h"

namespace kxserver {

// A transport connection as the services see it.
class KxServer::Session : public IConnection, public std::enable_shared_from_this<Session> {
public:
    Session(KxServer& server, uint64_t id, std::shared_ptr<platform::net::Connection> connection)
        : server_(server), id_(id), connection_(std::move(connection)) {}

    uint64_t Id() const override { return id_; }

    void Send(const TiXmlElement& cmd) override {
        // After End, messages are dropped silently; a failed encode or a refused transport send is
        // only traced, never reported to the service.
        if (ended_) {
            return;
        }
        auto frame = platform::net::EncodeFrame(WBASELIB::XmlToCompactString(cmd));
        if (!frame || !connection_->Send(*frame)) {
            KX_TRACE("kxserver session:%llu message %u not sent.\n",
                     static_cast<unsigned long long>(id_), static_cast<unsigned>(CmdId(cmd)));
        }
    }

    bool SendPacket(std::span<const uint8_t> body) override {
        // False once the session has ended, otherwise whatever the transport's Send returns.
        return !ended_ && connection_->Send(body);
    }

    std::size_t QueuedBytes() const override { return connection_->QueuedBytes(); }

    void Close() override {
        // A second Close, or one after the session ended, does nothing.
        if (ended_ || closing_) {
            return;
        }
        closing_ = true;
        connection_->Close();
        // The transport stays silent about a close of our own: tell the router later, never
        // from inside the service call that asked for it.
        asio::post(server_.io_.Context(), [self = shared_from_this()] { self->End(); });
    }

    // Once per session, on the service thread.
    void End() {
        // End can come both from the task posted by Close and from the transport's close handler;
        // ended_ keeps Ended, and so the router's OnClosed, to one call.
        if (ended_) {
            return;
        }
        ended_ = true;
        server_.Ended(shared_from_this());
    }

    platform::net::Connection& Transport() { return *connection_; }
    // Closed by us: packets still in the transport's buffer are not handled any more.
    bool Closing() const { return closing_ || ended_; }

private:
    KxServer& server_;
    const uint64_t id_;
    std::shared_ptr<platform::net::Connection> connection_;
    bool closing_ = false;
    bool ended_ = false;
};

namespace {

// A service timer on the io context: the task runs on the service's thread unless the timer was
// destroyed first (a handler already queued by then finds the timer gone and does nothing).
class ContextTimer : public IServiceTimer {
public:
    ContextTimer(asio::io_context& context, std::chrono::milliseconds delay,
                 std::function<void()> task)
        : timer_(context) {
        timer_.expires_after(delay);
        // The handler keeps its own copy of alive_ so it can still read the flag after the timer
        // is destroyed; it clears the flag before running the task so the task runs at most once.
        timer_.async_wait([alive = alive_, task = std::move(task)](const asio::error_code& ec) {
            // ec is set when cancel came before expiry; a cleared flag covers a handler already
            // queued when the destructor ran.
            if (!ec && *alive) {
                *alive = false;
                task();
            }
        });
    }
    ~ContextTimer() override {
        *alive_ = false;
        timer_.cancel();
    }
    ContextTimer(const ContextTimer&) = delete;
    ContextTimer& operator=(const ContextTimer&) = delete;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    asio::steady_timer timer_;
};

}  // namespace

KxServer::KxServer(Deployment deployment, KxServerOptions options)
    : deployment_(std::move(deployment)), options_(std::move(options)) {}

KxServer::~KxServer() {
    Stop();
}

bool KxServer::Start(std::string& error) {
    // Starting again while running does nothing and reports success.
    if (running_) {
        return true;
    }
    if (!options_.apps.Distinct()) {
        error = "two services share an application id";
        return false;
    }
    std::error_code ec;
    acceptor_ = platform::net::Acceptor::Listen(
        io_.Context(), options_.address, options_.port, options_.limits,
        [this](const platform::net::Hello& hello) { return Route(hello); }, ec);
    if (!acceptor_) {
        error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) +
                ": " + ec.message();
        return false;
    }
    acceptor_->SetConnectionCap(options_.maxConnections);
    port_ = acceptor_->Port();
    // Clients are told the advertised host and port when set, otherwise the bound address and the
    // port the acceptor reports.
    ServerAddress self{options_.advertisedHost.empty() ? options_.address : options_.advertisedHost,
                       options_.advertisedPort != 0 ? options_.advertisedPort : port_};
    SeatBook::Settings seats;
    seats.lifetime = options_.seatLifetime;
    seats.clock = options_.clock;
    router_ = std::make_unique<ServiceRouter>(deployment_, options_.apps, self, std::move(seats),
                                              options_.files);
    router_->SetRequestHook(options_.onRequest);
    router_->SetSeatGrace(
        options_.seatGrace, [this](std::chrono::milliseconds delay, std::function<void()> task) {
            return std::make_unique<ContextTimer>(io_.Context(), delay, std::move(task));
        });
    // On failure the acceptor and router are dropped and running_ stays false, so a later Start
    // builds everything again.
    if (!router_->Files().Start(error)) {
        acceptor_.reset();
        router_.reset();
        return false;
    }
    pump_ = std::make_unique<asio::steady_timer>(io_.Context());
    if (!io_.Start()) {
        error = "cannot start the service thread";
        acceptor_.reset();
        router_.reset();
        return false;
    }
    running_ = true;
    KX_TRACE("kxserver listening on %s:%u.\n", options_.address.c_str(),
             static_cast<unsigned>(port_));
    return true;
}

void KxServer::Stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    // The teardown is posted so acceptor, router and sessions are touched only on the service
    // thread; this call blocks on the promise until it has run, so Stop must not be called from
    // the service thread itself.
    std::promise<void> closed;
    asio::post(io_.Context(), [this, &closed] {
        acceptor_->Close();
        pump_->cancel();
        router_->CancelTimers();
        for (auto& [id, session] : sessions_) {
            // Transports are closed directly rather than through Session::Close, so no End is
            // posted and the router's OnClosed is not called for these sessions.
            session->Transport().Close();
        }
        sessions_.clear();
        closed.set_value();
    });
    closed.get_future().wait();
    io_.Stop();
    pump_.reset();
    acceptor_.reset();
    router_.reset();
}

platform::net::Acceptor::AcceptHandler KxServer::Route(const platform::net::Hello& hello) {
    // An empty handler refuses the hello; otherwise the accepted connection is adopted under the
    // application id it announced.
    if (!router_->Accepts(hello.appId)) {
        KX_TRACE("kxserver: hello for unknown application %u refused.\n",
                 static_cast<unsigned>(hello.appId));
        return {};
    }
    return [this](std::shared_ptr<platform::net::Connection> connection,
                  const platform::net::Hello& accepted) {
        Adopt(std::move(connection), accepted.appId);
    };
}

void KxServer::Adopt(std::shared_ptr<platform::net::Connection> connection, uint16_t appId) {
    // Session ids come from nextId_, one per accepted connection.
    auto session = std::make_shared<Session>(*this, nextId_++, connection);
    sessions_[session->Id()] = session;
    // The router learns of the session before the transport starts, so it knows it before any
    // packet or close handler can run.
    router_->OnOpened(session, appId);
    std::weak_ptr<Session> weak = session;
    connection->ShareSendQueueGauge(queued_);
    connection->Start(platform::net::Connection::Handlers{
        [this, weak](std::vector<uint8_t> packet) {
            if (auto s = weak.lock()) {
                OnPacket(s, packet);
            }
        },
        [this, weak](platform::net::Connection::CloseReason reason) {
            if (auto s = weak.lock()) {
                OnTransportClosed(s, reason);
            }
        }});
}

void KxServer::OnTransportClosed(const std::shared_ptr<Session>& session,
                                 platform::net::Connection::CloseReason reason) {
    // Only a full send queue is traced here; every close reason ends the session the same way.
    if (reason == platform::net::Connection::CloseReason::SendQueueFull) {
        KX_TRACE(
            "kxserver session:%llu closed: its send queue passed the limit of %zu bytes "
            "(the peer does not read).\n",
            static_cast<unsigned long long>(session->Id()), options_.limits.maxSendQueue);
    }
    session->End();
}

void KxServer::OnPacket(const std::shared_ptr<Session>& session,
                        const std::vector<uint8_t>& packet) {
    // Packets still buffered after our own Close are ignored.
    if (session->Closing()) {
        return;
    }
    // Media sessions pass raw packets to the router and are closed when it refuses one; each media
    // packet may start the relay pump.
    if (router_->IsMedia(session->Id())) {
        if (!router_->OnMediaPacket(session, packet)) {
            KX_TRACE("kxserver session:%llu closed.\n",
                     static_cast<unsigned long long>(session->Id()));
            session->Close();
        }
        SchedulePump();
        return;
    }
    // Every other session carries framed text; a frame that fails to decode or that the router
    // rejects closes the session.
    const std::optional<std::string> text = platform::net::DecodeFrame(packet);
    if (!text || !router_->OnText(session, text->data(), text->size())) {
        KX_TRACE("kxserver session:%llu malformed frame: session closed.\n",
                 static_cast<unsigned long long>(session->Id()));
        session->Close();
    }
}

void KxServer::SchedulePump() {
    // Only one wait is armed at a time, and none when the router reports no relay backlog.
    if (pumping_ || !router_->RelaysBacklogged()) {
        return;
    }
    pumping_ = true;
    pump_->expires_after(kMediaPumpTick);
    pump_->async_wait([this](const asio::error_code& ec) {
        // Cleared even on error, so a cancelled wait (as in Stop) ends the loop and a later packet
        // can arm it again.
        pumping_ = false;
        if (ec) {
            return;
        }
        router_->PumpRelays();
        SchedulePump();
    });
}

void KxServer::Ended(const std::shared_ptr<Session>& session) {
    // Removed from sessions_ before the router hears of the close.
    sessions_.erase(session->Id());
    router_->OnClosed(session);
}

}  // namespace kxserver
