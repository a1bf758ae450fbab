#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "platform/net/Handshake.h"

namespace testsupport {

// A transport peer written by hand over a blocking socket: listens on loopback, accepts one
// connection and answers its hello, then does what the test says. Used to play servers that
// misbehave (refuse, stay silent, send only keep-alives, send oversized packets).
class RawPeer {
public:
    RawPeer()
        : acceptor_(context_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

    uint16_t Port() const { return acceptor_.local_endpoint().port(); }

    // Accepts one connection, reads its hello and answers with `status`; answers the hello.
    platform::net::HandshakeBytes Accept(uint16_t status = 0) {
        socket_ = acceptor_.accept();
        platform::net::HandshakeBytes hello{};
        asio::read(socket_, asio::buffer(hello));
        asio::write(socket_, asio::buffer(platform::net::EncodeAnswer(status)));
        return hello;
    }
    // Accepts one connection, reads its hello and closes without an answer.
    void AcceptWithoutAnswer() {
        socket_ = acceptor_.accept();
        platform::net::HandshakeBytes hello{};
        asio::read(socket_, asio::buffer(hello));
        socket_.close();
    }
    void SendLength(uint32_t length) {
        uint8_t header[4];
        platform::net::PutU32(header, length);
        asio::write(socket_, asio::buffer(header));
    }
    void SendPacket(const std::vector<uint8_t>& body) {
        SendLength(static_cast<uint32_t>(body.size()));
        asio::write(socket_, asio::buffer(body));
    }
    // Reads one packet (a keep-alive gives an empty body); none once the connection ended.
    std::optional<std::vector<uint8_t>> ReadPacket() {
        uint8_t header[4];
        asio::error_code ec;
        asio::read(socket_, asio::buffer(header), ec);
        if (ec)
            return std::nullopt;
        std::vector<uint8_t> body(platform::net::GetU32(header));
        asio::read(socket_, asio::buffer(body), ec);
        if (ec)
            return std::nullopt;
        return body;
    }
    // After Accept: sends nothing but keep-alives (one every `every`) until `stop`, counting the
    // keep-alives that arrive meanwhile; then ends the connection.
    void SendKeepAlivesUntil(const std::atomic<bool>& stop, std::atomic<int>& keepAlivesSeen,
                             std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
        std::thread reader([&] {
            while (auto packet = ReadPacket()) {
                if (packet->empty())
                    ++keepAlivesSeen;
            }
        });
        while (!stop) {
            SendLength(0);
            std::this_thread::sleep_for(every);
        }
        Shutdown();
        reader.join();
    }
    // Ends the connection both ways; safe while another thread reads.
    void Shutdown() { ::shutdown(socket_.native_handle(), SHUT_RDWR); }

private:
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_{context_};
};

// A loopback port on which nothing listens (bound once, then closed).
inline uint16_t FreeLoopbackPort() {
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(
        context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace testsupport
