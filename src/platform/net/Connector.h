#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "platform/net/Connection.h"
#include "platform/net/Handshake.h"
#include "platform/net/Limits.h"
#include "platform/net/Link.h"

namespace platform::net {

// The client side of opening a connection: tries the link pieces in order, each with the
// connect limit, until one connects; sends the hello on it and waits (up to the idle limit)
// for the answer. A refused answer or a close before the answer ends the attempt: the next
// pieces are tried only when a piece does not connect at all.
class Connector : public std::enable_shared_from_this<Connector> {
public:
    enum class Result {
        Accepted,  // the answer's status was 0; the connection is handed over
        Refused,   // the answer's status was not 0, or the answer was not an answer
        Failed,    // no piece connected, or the connection ended before the answer
    };
    // Runs once on the context's thread; the connection is set only for Accepted and is not
    // started yet.
    using Callback = std::function<void(Result, std::shared_ptr<Connection>)>;

    static std::shared_ptr<Connector> Start(asio::io_context& context,
                                            std::vector<LinkPiece> pieces, Hello hello,
                                            const Limits& limits, Callback callback);

    // Gives up: the callback is not called afterwards unless it is already running.
    void Cancel();

private:
    struct Private {};

public:
    Connector(Private, asio::io_context& context, std::vector<LinkPiece> pieces, Hello hello,
              const Limits& limits, Callback callback);

private:
    void TryPiece();
    void OnConnected(const asio::error_code& ec);
    void OnAnswer(const asio::error_code& ec);
    void ArmTimer(std::chrono::milliseconds limit);
    void Finish(Result result);

    asio::strand<asio::io_context::executor_type> strand_;
    asio::ip::tcp::resolver resolver_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    const std::vector<LinkPiece> pieces_;
    const Hello hello_;
    const Limits limits_;
    Callback callback_;
    std::size_t next_ = 0;
    unsigned stage_ = 0;  // bumped per step so a late timer finds nothing to cancel
    bool done_ = false;
    HandshakeBytes helloBytes_{};
    HandshakeBytes answer_{};
};

}  // namespace platform::net
