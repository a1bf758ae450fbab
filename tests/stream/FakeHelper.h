/*
 * Plays the far end of the client's helper connection over blocking asio sockets. Connect retries
 * until the handshake is accepted and then starts a reader thread. That thread reads
 * length-prefixed frames, decodes them and pushes the text into an inbox, which Next drains on the
 * test thread. Close shuts the socket down so that the reader's blocking read fails and its thread
 * can be joined.
 */
#pragma once

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "base/XmlUtil.h"
#include "platform/net/BigEndian.h"
#include "platform/net/Handshake.h"
#include "platform/net/SessionFrame.h"
#include "support/Inbox.h"

namespace testsupport {

// Plays the recording helper over a blocking socket: connects to the client's listener under
// application 2025, collects the commands it receives and sends what the test says.
class FakeHelper {
public:
    FakeHelper() = default;
    FakeHelper(const FakeHelper&) = delete;
    FakeHelper& operator=(const FakeHelper&) = delete;
    ~FakeHelper() { Close(); }

    // Connects and waits for the answer; false when refused or not listening.
    bool Connect(uint16_t port, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
        // Each attempt builds a fresh socket, dropping the one from the failed attempt, and waits
        // 20 ms before trying again, so a listener that comes up late within the patience window
        // is still reached.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            asio::error_code ec;
            socket_ = std::make_unique<asio::ip::tcp::socket>(context_);
            socket_->connect({asio::ip::make_address("127.0.0.1"), port}, ec);
            if (!ec) {
                // The hello goes out right after connecting; the code below tests only the read's
                // error code, together with the decoded status, which must be present and zero.
                asio::write(*socket_, asio::buffer(platform::net::EncodeHello({2025, 0})), ec);
                platform::net::HandshakeBytes answer{};
                asio::read(*socket_, asio::buffer(answer), ec);
                const auto status = platform::net::DecodeAnswer(answer);
                if (!ec && status && *status == 0) {
                    // The reader starts only after an accepted handshake, so ReadLoop always
                    // begins on a connected socket.
                    reader_ = std::thread([this] { ReadLoop(); });
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Sends one command given as XML text.
    void SendText(const std::string& xml) {
        const auto frame = platform::net::EncodeFrame(xml, false);
        SendPacket(*frame);
    }
    // Writes a 4-byte length made by PutU32 and then the body, the layout ReadLoop reads back with
    // GetU32; write errors are ignored.
    void SendPacket(const std::vector<uint8_t>& body) {
        uint8_t header[4];
        platform::net::PutU32(header, static_cast<uint32_t>(body.size()));
        // The lock covers both writes, so another sender's frame never lands between a length and
        // its body.
        std::lock_guard<std::mutex> guard(sendLock_);
        asio::error_code ec;
        asio::write(*socket_, asio::buffer(header), ec);
        asio::write(*socket_, asio::buffer(body), ec);
    }

    // The next command whose id is `id` (others before it are skipped and kept in Seen()).
    std::optional<std::string> Next(unsigned id,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // One deadline covers every Pop, so skipped commands use up the same timeout: with 5 s
        // allowed and 3 s spent on other ids, the wanted one has 2 s left.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            auto text = received_.Pop(left);
            if (!text) {
                return std::nullopt;
            }
            if (IdOf(*text) == id) {
                return text;
            }
        }
    }

    // Text that fails to parse, or carries no id, yields 0.
    static unsigned IdOf(const std::string& text) {
        TiXmlElement cmd("cmd");
        uint16_t id = 0;
        if (WBASELIB::XmlParseCmd(&cmd, text.c_str(), static_cast<int>(text.size()))) {
            WBASELIB::XmlGetCmdId(&cmd, &id);
        }
        return id;
    }

    bool Closed() const { return closed_; }

    // Shutdown before the reader is joined makes its pending read return with an error, so
    // ReadLoop ends and join does not block.
    void Close() {
        if (socket_) {
            asio::error_code ec;
            socket_->shutdown(asio::ip::tcp::socket::shutdown_both, ec);
            socket_->close(ec);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
    }

private:
    // Runs on reader_ until a read fails, which happens when the peer disconnects or Close shuts
    // the socket.
    void ReadLoop() {
        while (true) {
            uint8_t header[4];
            asio::error_code ec;
            asio::read(*socket_, asio::buffer(header), ec);
            if (ec) {
                break;
            }
            std::vector<uint8_t> body(platform::net::GetU32(header));
            asio::read(*socket_, asio::buffer(body), ec);
            if (ec) {
                break;
            }
            if (body.empty()) {
                continue;  // keep-alive
            }
            if (auto text = platform::net::DecodeFrame(body)) {
                received_.Push(*text);
            }
        }
        // Atomic because the reader thread writes it while the test thread reads it through
        // Closed.
        closed_ = true;
    }

    // Synchronous asio calls need no run, so this context only backs the sockets.
    asio::io_context context_;
    std::unique_ptr<asio::ip::tcp::socket> socket_;
    std::thread reader_;
    std::mutex sendLock_;
    Inbox<std::string> received_;
    std::atomic<bool> closed_{false};
};

}  // namespace testsupport
