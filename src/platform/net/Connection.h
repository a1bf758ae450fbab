#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/net/Limits.h"

namespace platform::net {

// The bytes waiting in the send queues of the connections that share it, and the most there
// ever were at once: what a server holds for peers that read slower than it sends.
class SendQueueGauge {
public:
    std::size_t Bytes() const { return bytes_.load(); }
    std::size_t PeakBytes() const { return peak_.load(); }

    void Add(std::size_t bytes);
    void Remove(std::size_t bytes) { bytes_ -= bytes; }

private:
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::size_t> peak_{0};
};

// One established connection after its hello and answer: length-prefixed packets both ways
// (u32 big-endian length, then the body; length 0 is a keep-alive that reaches no one).
// Sends a keep-alive after Limits::keepAliveAfter without sending, closes after
// Limits::idleLimit without receiving, and closes on a length above Limits::maxPacket.
//
// Handlers run on the context's thread, one at a time. Send and Close may be called from any
// thread, including from inside a handler. What the socket does not take at once waits in a
// send queue of at most Limits::maxSendQueue bytes; a Send that would pass it is refused and
// ends the connection (SendQueueFull), so a peer that stops reading costs a bounded amount of
// memory and a Send never blocks.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class CloseReason {
        Peer,           // the peer closed or reset the connection
        ProtocolError,  // a length above the packet limit
        Idle,           // nothing received within the idle limit
        Error,          // a read or write failed
        SendQueueFull,  // the peer did not read: the send queue would have passed its limit
    };

    struct Handlers {
        std::function<void(std::vector<uint8_t> body)> onPacket;
        // Called once when the connection ends for any reason but a local Close.
        std::function<void(CloseReason reason)> onClosed;
    };

    // Takes over a connected socket whose handshake is done. Nothing is read until Start.
    static std::shared_ptr<Connection> Adopt(asio::ip::tcp::socket socket, const Limits& limits);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Counts this connection's queued bytes in `gauge` too. Before Start and before any Send.
    void ShareSendQueueGauge(std::shared_ptr<SendQueueGauge> gauge);
    // Keeps `token` until the connection ends or is destroyed, whichever comes first: an owner
    // that counts its open connections drops its count in the token's destructor. Before Start.
    void KeepUntilEnd(std::shared_ptr<void> token);

    // Begins reading and the keep-alive and idle timers.
    void Start(Handlers handlers);
    // Queues one packet body. False when the connection is closed or the body is larger than
    // the packet limit (nothing is sent then), and when it would pass the send queue's limit
    // (the connection then ends with SendQueueFull). Packets go out in the order of the calls.
    bool Send(std::span<const uint8_t> body);
    // Closes the connection; onClosed is not called and no packet reaches onPacket any more.
    // Packets already taken by Send still go out first; Send refuses new ones. Idempotent.
    void Close();
    bool IsOpen() const;
    // Bytes queued for sending right now.
    std::size_t QueuedBytes() const;

    const asio::ip::tcp::endpoint& RemoteEndpoint() const { return remote_; }
    const asio::ip::tcp::endpoint& LocalEndpoint() const { return local_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Private {};

public:
    Connection(Private, asio::ip::tcp::socket socket, const Limits& limits);

private:
    void StartRead();
    void OnRead(const asio::error_code& ec, std::size_t bytes);
    // Takes every whole packet out of the input buffer; false when the connection ended.
    bool ParsePackets();
    void StartWrite();
    // Under writeMutex_: the queue gained or lost `bytes`.
    void Queued(std::size_t bytes);
    void Dequeued(std::size_t bytes);
    void ArmTimer();
    void OnTimer();
    void End(CloseReason reason, bool notify);
    static int64_t Now();

    asio::strand<asio::any_io_executor> strand_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    const Limits limits_;
    asio::ip::tcp::endpoint remote_;
    asio::ip::tcp::endpoint local_;
    Handlers handlers_;                 // strand only
    bool ended_ = false;                // strand only
    std::vector<uint8_t> in_;           // strand only
    std::size_t inLength_ = 0;          // strand only
    std::atomic<int64_t> lastSend_{0};  // steady clock, nanoseconds
    std::atomic<int64_t> lastReceive_{0};
    std::shared_ptr<void> endToken_;  // set before Start, dropped by End on the strand

    // The write side: sends from any thread try the socket at once while nothing is queued;
    // what does not fit is queued and written on the strand.
    mutable std::mutex writeMutex_;
    int fd_ = -1;  // -1 once closed
    bool writing_ = false;
    bool closing_ = false;    // Close was called: the queue is written out, then the end
    bool queueFull_ = false;  // a Send passed the queue's limit: the end is on its way
    std::deque<std::vector<uint8_t>> queue_;
    std::size_t queuedBytes_ = 0;
    std::shared_ptr<SendQueueGauge> gauge_;
};

}  // namespace platform::net
