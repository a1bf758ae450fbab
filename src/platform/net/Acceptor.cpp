/*
 * Listens on a TCP address and accepts connections in a loop on an asio io_context, reading a
 * fixed-size hello from each within the idle limit. The router picks a handler from the decoded
 * hello. The status answer is always written, and only a connection with a handler is adopted and
 * passed on. One shared counter, kept by HeldConnection objects, counts both handshakes in
 * progress and adopted connections, and OnAccepted checks it against the cap. Failed accepts are
 * retried after a doubling pause. Every handler captures shared_from_this, so the Acceptor lives
 * while any operation is pending.
 */
#include "platform/net/Acceptor.h"

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <string>

#include "base/Trace.h"

namespace platform::net {
namespace {

// The pause after the first failed accept of an episode, doubled after each further failure
// up to the longest.
constexpr std::chrono::milliseconds kFirstPause{10};
// Pauses run 10, 20, 40, 80, 160, 320 and 640 ms, then 1000 ms from the eighth failure in a row.
constexpr std::chrono::milliseconds kLongestPause{1000};

// Counts one held connection for as long as it exists: first its handshake keeps it, then the
// connection it became (until that connection ends).
class HeldConnection {
public:
    // The counter is shared through a shared_ptr, so it outlives the Acceptor while connections
    // still hold it.
    explicit HeldConnection(std::shared_ptr<std::atomic<std::size_t>> held)
        : held_(std::move(held)) {
        ++*held_;
    }
    ~HeldConnection() { --*held_; }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

private:
    std::shared_ptr<std::atomic<std::size_t>> held_;
};

// Used only for the trace; a socket whose peer cannot be read, for example one already reset,
// reads as "an unknown peer".
std::string EndpointText(const asio::ip::tcp::socket& socket) {
    asio::error_code ec;
    const asio::ip::tcp::endpoint remote = socket.remote_endpoint(ec);
    return ec ? std::string("an unknown peer")
              : remote.address().to_string() + ":" + std::to_string(remote.port());
}

// One connection between accept and its answer.
struct PendingHandshake {
    PendingHandshake(asio::ip::tcp::socket s, const Limits& l)
        : socket(std::move(s)), timer(socket.get_executor()), limits(l) {}

    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    Limits limits;
    HandshakeBytes hello{};
    HandshakeBytes answer{};
    Acceptor::AcceptHandler handler;
    Hello decoded;
    // On success this moves into the connection; otherwise it is dropped with the handshake, which
    // lowers the count.
    std::shared_ptr<HeldConnection> held;
};

}  // namespace

std::shared_ptr<Acceptor> Acceptor::Listen(asio::io_context& context, const std::string& address,
                                           uint16_t port, const Limits& limits, Router router,
                                           std::error_code& ec) {
    // Every socket step below stops at the first error and answers null with ec set.
    auto acceptor = std::make_shared<Acceptor>(Private{}, context, limits, std::move(router));
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        return nullptr;
    }
    const asio::ip::tcp::endpoint endpoint(ip, port);
    asio::ip::tcp::acceptor& a = acceptor->acceptor_;
    a.open(endpoint.protocol(), ec);
    if (!ec) a.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(endpoint, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        return nullptr;
    }
    // With port 0 the system picks a port, and this reads back the one it chose.
    acceptor->port_ = a.local_endpoint(ec).port();
    if (ec) {
        return nullptr;
    }
    // The first accept is posted rather than called, so it starts on the context's thread; the
    // lambda keeps the acceptor alive until then.
    asio::post(context, [acceptor] { acceptor->AcceptNext(); });
    return acceptor;
}

Acceptor::Acceptor(Private, asio::io_context& context, const Limits& limits, Router router)
    : context_(context),
      acceptor_(context),
      pause_(context),
      limits_(limits),
      router_(std::move(router)),
      held_(std::make_shared<std::atomic<std::size_t>>(0)) {}

void Acceptor::Close() {
    // Posted so that closing runs on the context's thread, alongside the accept and pause
    // handlers. Closing ends a pending accept with operation_aborted, and cancelling the pause
    // stops a retry that is already scheduled.
    asio::post(context_, [self = shared_from_this()] {
        asio::error_code ec;
        self->acceptor_.close(ec);
        self->pause_.cancel();
    });
}

void Acceptor::AcceptNext() {
    acceptor_.async_accept(
        [self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            // After Close the loop stops here and releases its reference to the acceptor.
            if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) {
                return;
            }
            if (ec) {
                self->PauseAfter(ec);
                return;
            }
            // OnAccepted only starts asynchronous work, so the next accept is issued at once.
            self->OnAccepted(std::move(socket));
            self->AcceptNext();
        });
}

void Acceptor::PauseAfter(const asio::error_code& ec) {
    // The connection that could not be taken stays in the backlog, so trying again at once
    // fails again at once: the loop would spin on one core for as long as the cause lasts.
    if (failedAccepts_++ == 0) {
        KX_TRACE(
            "platform::net acceptor on port %u: accept failed (%s), trying again after a "
            "growing pause.\n",
            static_cast<unsigned>(port_), ec.message().c_str());
        pauseLength_ = kFirstPause;
    } else {
        pauseLength_ = std::min(pauseLength_ * 2, kLongestPause);
    }
    pause_.expires_after(pauseLength_);
    // A pause cancelled by Close completes with an error, so no accept is retried.
    pause_.async_wait([self = shared_from_this()](const asio::error_code& waited) {
        if (!waited && self->acceptor_.is_open()) {
            self->AcceptNext();
        }
    });
}

void Acceptor::OnAccepted(asio::ip::tcp::socket socket) {
    if (failedAccepts_ > 0) {
        KX_TRACE("platform::net acceptor on port %u: accepting again after %zu failed attempts.\n",
                 static_cast<unsigned>(port_), failedAccepts_);
        // Resetting the count makes the next failure trace again and start back at the shortest
        // pause.
        failedAccepts_ = 0;
    }
    const std::size_t cap = cap_.load();
    const std::size_t held = held_->load();
    // A cap of 0 means no limit. Handshakes in progress count too, so with a cap of 4 and 4 held,
    // the new socket is closed.
    if (cap > 0 && held >= cap) {
        KX_TRACE(
            "platform::net acceptor on port %u: connection from %s closed at once: %zu "
            "connections held, the cap is %zu.\n",
            static_cast<unsigned>(port_), EndpointText(socket).c_str(), held, cap);
        asio::error_code ignored;
        socket.close(ignored);
        return;
    }
    Handshake(std::move(socket));
}

void Acceptor::Handshake(asio::ip::tcp::socket socket) {
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto pending = std::make_shared<PendingHandshake>(std::move(socket), limits_);
    pending->held = std::make_shared<HeldConnection>(held_);
    // async_read must fill the whole hello buffer. If the idle limit passes first, the timer
    // closes the socket, the read fails and the handshake is dropped.
    pending->timer.expires_after(limits_.idleLimit);
    pending->timer.async_wait([pending](const asio::error_code& ec) {
        if (!ec) {
            asio::error_code e;
            pending->socket.close(e);
        }
    });
    asio::async_read(
        pending->socket, asio::buffer(pending->hello),
        [self = shared_from_this(), pending](const asio::error_code& ec, std::size_t) {
            // Cancelling stops a timer that has not fired yet; a timer that already fired has
            // closed the socket, which shows up as an error here.
            pending->timer.cancel();
            const std::optional<Hello> hello = ec ? std::nullopt : DecodeHello(pending->hello);
            if (!hello) {
                asio::error_code e;
                pending->socket.close(e);
                return;
            }
            pending->decoded = *hello;
            // With no router, or a router that answers an empty handler, the peer gets
            // kStatusUnknownApplication before its socket is closed.
            pending->handler = self->router_ ? self->router_(*hello) : AcceptHandler{};
            const uint16_t status = pending->handler ? 0 : kStatusUnknownApplication;
            pending->answer = EncodeAnswer(status);
            asio::async_write(pending->socket, asio::buffer(pending->answer),
                              [self, pending](const asio::error_code& wec, std::size_t) {
                                  // The socket is closed both after a failed write and after an
                                  // unknown-application answer.
                                  if (wec || !pending->handler) {
                                      asio::error_code e;
                                      pending->socket.close(e);
                                      return;
                                  }
                                  auto connection =
                                      Connection::Adopt(std::move(pending->socket), self->limits_);
                                  // The held count now stays until the connection ends, and only
                                  // then is the handler given the connection and the hello.
                                  connection->KeepUntilEnd(std::move(pending->held));
                                  pending->handler(std::move(connection), pending->decoded);
                              });
        });
}

}  // namespace platform::net
