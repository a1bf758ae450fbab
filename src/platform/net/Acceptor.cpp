#include "platform/net/Acceptor.h"

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

namespace platform::net {
namespace {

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
};

}  // namespace

std::shared_ptr<Acceptor> Acceptor::Listen(asio::io_context& context, const std::string& address,
                                           uint16_t port, const Limits& limits, Router router,
                                           std::error_code& ec) {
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
    acceptor->port_ = a.local_endpoint(ec).port();
    if (ec) {
        return nullptr;
    }
    asio::post(context, [acceptor] { acceptor->AcceptNext(); });
    return acceptor;
}

Acceptor::Acceptor(Private, asio::io_context& context, const Limits& limits, Router router)
    : context_(context), acceptor_(context), limits_(limits), router_(std::move(router)) {}

void Acceptor::Close() {
    asio::post(context_, [self = shared_from_this()] {
        asio::error_code ec;
        self->acceptor_.close(ec);
    });
}

void Acceptor::AcceptNext() {
    acceptor_.async_accept(
        [self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) {
                return;
            }
            if (!ec) {
                self->Handshake(std::move(socket));
            }
            self->AcceptNext();
        });
}

void Acceptor::Handshake(asio::ip::tcp::socket socket) {
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto pending = std::make_shared<PendingHandshake>(std::move(socket), limits_);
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
            pending->timer.cancel();
            const std::optional<Hello> hello = ec ? std::nullopt : DecodeHello(pending->hello);
            if (!hello) {
                asio::error_code e;
                pending->socket.close(e);
                return;
            }
            pending->decoded = *hello;
            pending->handler = self->router_ ? self->router_(*hello) : AcceptHandler{};
            const uint16_t status = pending->handler ? 0 : kStatusUnknownApplication;
            pending->answer = EncodeAnswer(status);
            asio::async_write(
                pending->socket, asio::buffer(pending->answer),
                [self, pending](const asio::error_code& wec, std::size_t) {
                    if (wec || !pending->handler) {
                        asio::error_code e;
                        pending->socket.close(e);
                        return;
                    }
                    auto connection = Connection::Adopt(std::move(pending->socket), self->limits_);
                    pending->handler(std::move(connection), pending->decoded);
                });
        });
}

}  // namespace platform::net
