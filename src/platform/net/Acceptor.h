#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "platform/net/Connection.h"
#include "platform/net/Handshake.h"
#include "platform/net/Limits.h"

namespace platform::net {

// The server side: listens on one address and port, reads each new connection's hello (up to
// the idle limit) and routes it by the hello's application id. Several applications can share
// one port this way.
//
// When accepting fails (no file descriptors left, say) the acceptor pauses before it tries
// again, a little longer after each failure, and traces the episode once. With a connection
// cap, a connection that would pass it is closed as soon as it is accepted.
class Acceptor : public std::enable_shared_from_this<Acceptor> {
public:
    // Takes over an accepted connection (the accepted answer is already sent); must Start it.
    using AcceptHandler = std::function<void(std::shared_ptr<Connection>, const Hello&)>;
    // Picks the handler for a hello, on the context's thread; an empty handler refuses the
    // connection with status kStatusUnknownApplication.
    using Router = std::function<AcceptHandler(const Hello&)>;

    // Listens on address:port (port 0 picks a free port; see Port). None, with the error in
    // `ec`, when the address is bad or the port is taken.
    static std::shared_ptr<Acceptor> Listen(asio::io_context& context, const std::string& address,
                                            uint16_t port, const Limits& limits, Router router,
                                            std::error_code& ec);

    uint16_t Port() const { return port_; }
    // At most `cap` connections at once (0, the default: no cap), counting those in their
    // handshake and those handed over that have not ended yet.
    void SetConnectionCap(std::size_t cap) { cap_ = cap; }
    // Connections held now, as the cap counts them.
    std::size_t Held() const { return held_->load(); }
    // Stops listening; connections already handed over stay open.
    void Close();

private:
    struct Private {};

public:
    Acceptor(Private, asio::io_context& context, const Limits& limits, Router router);

private:
    void AcceptNext();
    void OnAccepted(asio::ip::tcp::socket socket);
    // After a failed accept: tries again after a pause that grows with each failure in a row.
    void PauseAfter(const asio::error_code& ec);
    void Handshake(asio::ip::tcp::socket socket);

    asio::io_context& context_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer pause_;
    const Limits limits_;
    Router router_;
    uint16_t port_ = 0;
    std::atomic<std::size_t> cap_{0};
    // Shared with the tokens the held connections keep, which may outlive the acceptor.
    std::shared_ptr<std::atomic<std::size_t>> held_;
    std::chrono::milliseconds pauseLength_{0};  // 0 while accepting goes well
    std::size_t failedAccepts_ = 0;             // in the current episode
};

}  // namespace platform::net
