/*
 * Opens a client connection as one chain of asynchronous steps on a strand: resolve or parse an
 * address, connect, write the hello, read the fixed-size answer, then Finish. Each step arms the
 * shared timer with a new stage number; when it fires, it cancels the resolver and closes the
 * socket, and that fails the step in progress. done_ is checked by every completion handler, so
 * nothing continues after Finish or Cancel. A connect or lookup failure moves to the next piece; a
 * failure after connecting ends the whole attempt.
 */
#include "platform/net/Connector.h"

#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

namespace platform::net {

std::shared_ptr<Connector> Connector::Start(asio::io_context& context,
                                            std::vector<LinkPiece> pieces, Hello hello,
                                            const Limits& limits, Callback callback) {
    auto connector = std::make_shared<Connector>(Private{}, context, std::move(pieces), hello,
                                                 limits, std::move(callback));
    // TryPiece is posted, so the callback never runs inside Start, even when the list of pieces is
    // empty.
    asio::post(connector->strand_, [connector] { connector->TryPiece(); });
    return connector;
}

Connector::Connector(Private, asio::io_context& context, std::vector<LinkPiece> pieces,
                     Hello hello, const Limits& limits, Callback callback)
    : strand_(asio::make_strand(context)),
      resolver_(strand_),
      socket_(strand_),
      timer_(strand_),
      pieces_(std::move(pieces)),
      hello_(hello),
      limits_(limits),
      callback_(std::move(callback)),
      helloBytes_(EncodeHello(hello)) {}

void Connector::Cancel() {
    // Cancel runs on the strand like every other step. With the callback cleared first, the
    // completions that closing and cancelling cause find done_ set and stop.
    asio::post(strand_, [self = shared_from_this()] {
        self->done_ = true;
        self->callback_ = nullptr;
        asio::error_code ec;
        self->resolver_.cancel();
        self->socket_.close(ec);
        self->timer_.cancel();
    });
}

void Connector::ArmTimer(std::chrono::milliseconds limit) {
    // expires_after cancels an earlier wait, but its handler may already be queued. The stage
    // number makes such a late handler do nothing once a newer step has armed the timer.
    const unsigned stage = ++stage_;
    timer_.expires_after(limit);
    timer_.async_wait([self = shared_from_this(), stage](const asio::error_code& ec) {
        if (ec || self->done_ || stage != self->stage_) {
            return;
        }
        // Cancelling the pending step makes it complete with an error, which moves on.
        self->resolver_.cancel();
        asio::error_code ignored;
        self->socket_.close(ignored);
    });
}

void Connector::TryPiece() {
    if (done_) {
        return;
    }
    // Reached when every piece failed to connect or resolve: the whole attempt fails.
    if (next_ >= pieces_.size()) {
        Finish(Result::Failed);
        return;
    }
    const LinkPiece& piece = pieces_[next_++];
    asio::error_code ec;
    // Closes the socket left from the previous piece's failed attempt before trying the next
    // piece.
    socket_.close(ec);
    ArmTimer(limits_.connectTimeout);
    // A numeric address needs no lookup: asio's resolver would run getaddrinfo on a thread of
    // its own and cost two thread switches before the connect even starts.
    asio::error_code parseError;
    const asio::ip::address address = asio::ip::make_address(piece.host, parseError);
    if (!parseError) {
        socket_.async_connect(asio::ip::tcp::endpoint(address, piece.port),
                              [self = shared_from_this()](const asio::error_code& cec) {
                                  self->OnConnected(cec);
                              });
        return;
    }
    resolver_.async_resolve(
        piece.host, std::to_string(piece.port), asio::ip::tcp::resolver::numeric_service,
        [self = shared_from_this()](const asio::error_code& rec,
                                    asio::ip::tcp::resolver::results_type results) {
            if (self->done_) {
                return;
            }
            // A failed lookup, including one the timer cancelled, moves on to the next piece.
            if (rec) {
                self->TryPiece();
                return;
            }
            asio::async_connect(self->socket_, results,
                                [self](const asio::error_code& cec, const asio::ip::tcp::endpoint&) {
                                    self->OnConnected(cec);
                                });
        });
}

void Connector::OnConnected(const asio::error_code& ec) {
    if (done_) {
        return;
    }
    // A refused, failed or timed-out connect moves on to the next piece.
    if (ec) {
        TryPiece();
        return;
    }
    asio::error_code ignored;
    // no_delay makes the small hello leave at once instead of waiting on Nagle's algorithm.
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    // From now on the idle limit bounds the hello and its answer; when it runs out, the write or
    // read fails and the attempt ends as Failed.
    ArmTimer(limits_.idleLimit);
    asio::async_write(socket_, asio::buffer(helloBytes_),
                      [self = shared_from_this()](const asio::error_code& wec, std::size_t) {
                          if (self->done_) {
                              return;
                          }
                          if (wec) {
                              self->Finish(Result::Failed);
                              return;
                          }
                          // async_read completes only once answer_ is full, so a close before the
                          // whole answer arrives is an error.
                          asio::async_read(self->socket_, asio::buffer(self->answer_),
                                           [self](const asio::error_code& rec, std::size_t) {
                                               self->OnAnswer(rec);
                                           });
                      });
}

void Connector::OnAnswer(const asio::error_code& ec) {
    if (done_) {
        return;
    }
    if (ec) {
        Finish(Result::Failed);
        return;
    }
    const std::optional<uint16_t> status = DecodeAnswer(answer_);
    // Only a decodable answer with status 0 is Accepted; a nonzero status and bytes that do not
    // decode are both Refused.
    Finish(status && *status == 0 ? Result::Accepted : Result::Refused);
}

void Connector::Finish(Result result) {
    done_ = true;
    // Bumping the stage as well as setting done_ makes a timer handler that is already queued do
    // nothing.
    ++stage_;
    timer_.cancel();
    std::shared_ptr<Connection> connection;
    asio::error_code ec;
    if (result == Result::Accepted) {
        // The socket moves into the connection only when accepted; for any other result the close
        // below releases it.
        connection = Connection::Adopt(std::move(socket_), limits_);
    }
    socket_.close(ec);
    // The callback is moved out and cleared before it is called, so it runs at most once.
    Callback callback = std::move(callback_);
    callback_ = nullptr;
    if (callback) {
        callback(result, std::move(connection));
    }
}

}  // namespace platform::net
