/*
 * Turns a connected socket into a stream of length-prefixed packets, with reading, timers and
 * ending kept on one strand while Send may run on any thread. Send first tries a non-blocking
 * sendmsg under writeMutex_; whatever does not go out is copied into queue_ and written by
 * StartWrite on the strand. Reads land in in_, and ParsePackets cuts whole packets out and hands
 * copies to onPacket. End is the single place where the connection stops: it clears the queue,
 * closes the socket, stops the timer, drops the end token and only then tells the owner.
 */
#include "platform/net/Connection.h"

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/uio.h>

#include "platform/net/Handshake.h"

namespace platform::net {
namespace {

// Small enough that freeing a connection's buffer does not make malloc give memory back to the
// system (and shoot down every processor's TLB) on each session; large packets grow it.
constexpr std::size_t kReadChunk = 16384;
constexpr std::size_t kHeaderSize = 4;

// How often the timers are checked: a fifth of the shorter limit, at least every 10 ms.
std::chrono::milliseconds TickOf(const Limits& limits) {
    // Example: keepAliveAfter 30 s and idleLimit 60 s give a 6 s tick; a 20 ms shorter limit gives
    // 4 ms, raised to 10 ms.
    const auto shorter = std::min(limits.keepAliveAfter, limits.idleLimit);
    return std::max(std::chrono::milliseconds(10), shorter / 5);
}

}  // namespace

void SendQueueGauge::Add(std::size_t bytes) {
    // The sum after adding is what may set a new peak. compare_exchange_weak reloads `peak` when
    // it fails, so the loop ends once this value is stored or another thread has stored a higher
    // one.
    const std::size_t now = bytes_ += bytes;
    std::size_t peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
}

std::shared_ptr<Connection> Connection::Adopt(asio::ip::tcp::socket socket, const Limits& limits) {
    return std::make_shared<Connection>(Private{}, std::move(socket), limits);
}

Connection::Connection(Private, asio::ip::tcp::socket socket, const Limits& limits)
    : strand_(asio::make_strand(socket.get_executor())),
      socket_(std::move(socket)),
      timer_(strand_),
      limits_(limits) {
    asio::error_code ec;
    // Reads the endpoints with an error code and not an exception: a socket whose peer is already
    // gone leaves them default-constructed.
    remote_ = socket_.remote_endpoint(ec);
    local_ = socket_.local_endpoint(ec);
    fd_ = socket_.is_open() ? socket_.native_handle() : -1;
    // Both clocks start now, so the first tick neither sends a keep-alive nor ends the connection
    // as idle.
    lastSend_ = lastReceive_ = Now();
}

Connection::~Connection() {
    asio::error_code ec;
    socket_.close(ec);
}

int64_t Connection::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void Connection::ShareSendQueueGauge(std::shared_ptr<SendQueueGauge> gauge) {
    std::lock_guard lock(writeMutex_);
    gauge_ = std::move(gauge);
}

void Connection::KeepUntilEnd(std::shared_ptr<void> token) {
    endToken_ = std::move(token);
}

void Connection::Start(Handlers handlers) {
    asio::post(strand_, [self = shared_from_this(), h = std::move(handlers)]() mutable {
        // A Close or a failed Send posted before this Start may already have ended the connection;
        // then the handlers are dropped and nothing is read.
        if (self->ended_) {
            return;
        }
        self->handlers_ = std::move(h);
        // The idle limit counts from Start and not from Adopt, so a slow hand-over does not use up
        // the peer's time.
        self->lastReceive_ = Now();
        self->in_.resize(kReadChunk);
        self->StartRead();
        self->ArmTimer();
    });
}

bool Connection::IsOpen() const {
    std::lock_guard lock(writeMutex_);
    return fd_ >= 0;
}

std::size_t Connection::QueuedBytes() const {
    std::lock_guard lock(writeMutex_);
    return queuedBytes_;
}

void Connection::Queued(std::size_t bytes) {
    queuedBytes_ += bytes;
    if (gauge_) {
        gauge_->Add(bytes);
    }
}

void Connection::Dequeued(std::size_t bytes) {
    queuedBytes_ -= bytes;
    if (gauge_) {
        gauge_->Remove(bytes);
    }
}

bool Connection::Send(std::span<const uint8_t> body) {
    if (body.size() > limits_.maxPacket) {
        return false;
    }
    uint8_t header[kHeaderSize];
    PutU32(header, static_cast<uint32_t>(body.size()));
    std::unique_lock lock(writeMutex_);
    // queueFull_ refuses Sends between the overflow below and the posted End, so nothing is queued
    // behind a connection that is ending.
    if (fd_ < 0 || closing_ || queueFull_) {
        return false;
    }
    std::size_t sent = 0;
    // The socket is tried directly only while nothing waits in the queue, which keeps packets in
    // the order of the Send calls.
    if (!writing_ && queue_.empty()) {
        iovec parts[2] = {{header, kHeaderSize},
                          {const_cast<uint8_t*>(body.data()), body.size()}};
        msghdr msg{};
        msg.msg_iov = parts;
        // An empty body is a keep-alive, so only the 4-byte header is sent. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of SIGPIPE.
        msg.msg_iovlen = body.empty() ? 1 : 2;
        const ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        // EAGAIN, EWOULDBLOCK and EINTR mean the socket took nothing for now; the whole packet is
        // then queued. Any other error ends the connection on the strand, outside the lock.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            lock.unlock();
            asio::post(strand_,
                       [self = shared_from_this()] { self->End(CloseReason::Error, true); });
            return false;
        }
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (sent == kHeaderSize + body.size()) {
            lastSend_ = Now();
            return true;
        }
    }
    // sendmsg takes the header before the body. Example: for a 10-byte body, 2 sent bytes leave
    // the last 2 header bytes plus the body (12 bytes), and 6 sent bytes leave the body from its
    // third byte (8 bytes).
    const std::size_t restSize = kHeaderSize + body.size() - sent;
    if (queuedBytes_ + restSize > limits_.maxSendQueue) {
        // The peer has stopped reading (or reads far slower than we send): keeping more would
        // hold memory without limit, so the connection ends and its owner hears why.
        queueFull_ = true;
        lock.unlock();
        asio::post(strand_,
                   [self = shared_from_this()] { self->End(CloseReason::SendQueueFull, true); });
        return false;
    }
    std::vector<uint8_t> rest;
    rest.reserve(restSize);
    if (sent < kHeaderSize) {
        rest.insert(rest.end(), header + sent, header + kHeaderSize);
        rest.insert(rest.end(), body.begin(), body.end());
    } else {
        rest.insert(rest.end(), body.begin() + static_cast<std::ptrdiff_t>(sent - kHeaderSize),
                    body.end());
    }
    queue_.push_back(std::move(rest));
    Queued(restSize);
    // Only one StartWrite is posted while a write chain runs; the chain itself picks up what later
    // Sends queue.
    if (!writing_) {
        writing_ = true;
        asio::post(strand_, [self = shared_from_this()] { self->StartWrite(); });
    }
    return true;
}

void Connection::StartWrite() {
    std::unique_lock lock(writeMutex_);
    if (queue_.empty() || fd_ < 0) {
        writing_ = false;
        // Close waits for the queue to drain and then ends here, without calling onClosed.
        const bool closeNow = closing_ && fd_ >= 0;
        lock.unlock();
        if (closeNow) {
            End(CloseReason::Peer, false);
        }
        return;
    }
    // The front buffer stays in the deque until its write completes. push_back on a std::deque
    // keeps references to existing elements valid, so Sends on other threads do not move the bytes
    // being written.
    asio::async_write(socket_, asio::buffer(queue_.front()),
                      asio::bind_executor(strand_, [self = shared_from_this()](
                                                       const asio::error_code& ec, std::size_t) {
                          if (self->ended_) {
                              return;  // the queue went with the end
                          }
                          if (ec) {
                              self->End(CloseReason::Error, true);
                              return;
                          }
                          self->lastSend_ = Now();
                          {
                              std::lock_guard relock(self->writeMutex_);
                              self->Dequeued(self->queue_.front().size());
                              self->queue_.pop_front();
                          }
                          self->StartWrite();
                      }));
}

void Connection::Close() {
    {
        std::lock_guard lock(writeMutex_);
        // fd_ below 0 means End already ran; closing_ makes repeated calls do nothing.
        if (fd_ < 0 || closing_) {
            return;
        }
        closing_ = true;
    }
    asio::post(strand_, [self = shared_from_this()] {
        // The owner hears nothing more; a last request it sent (a logout, say) still leaves.
        self->handlers_ = {};
        bool flushed = false;
        {
            std::lock_guard lock(self->writeMutex_);
            // While a write chain runs, StartWrite ends the connection once the queue is empty;
            // otherwise nothing is left to send and the end happens now.
            flushed = !self->writing_;
        }
        if (flushed) {
            self->End(CloseReason::Peer, false);
        }
    });
}

void Connection::StartRead() {
    // Example: with in_ at 16384 bytes and 13000 already held, 3384 bytes are free, below 4096, so
    // in_ grows to 32768 before the read.
    if (in_.size() - inLength_ < kReadChunk / 4) {
        in_.resize(in_.size() + kReadChunk);
    }
    socket_.async_read_some(
        asio::buffer(in_.data() + inLength_, in_.size() - inLength_),
        asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec,
                                                                 std::size_t bytes) {
            self->OnRead(ec, bytes);
        }));
}

void Connection::OnRead(const asio::error_code& ec, std::size_t bytes) {
    if (ended_) {
        return;
    }
    if (ec) {
        // EOF and a reset count as the peer closing; every other read error is Error.
        End(ec == asio::error::eof || ec == asio::error::connection_reset ? CloseReason::Peer
                                                                         : CloseReason::Error,
            true);
        return;
    }
    lastReceive_ = Now();
    inLength_ += bytes;
    // A false result means the connection ended while packets were handed out, so no new read is
    // started.
    if (ParsePackets()) {
        StartRead();
    }
}

bool Connection::ParsePackets() {
    std::size_t pos = 0;
    while (inLength_ - pos >= kHeaderSize) {
        const uint32_t length = GetU32(&in_[pos]);
        // The length is checked before any buffering, so a bad header cannot make in_ grow past
        // the packet limit.
        if (length > limits_.maxPacket) {
            End(CloseReason::ProtocolError, true);
            return false;
        }
        if (inLength_ - pos - kHeaderSize < length) {
            // Make room for the whole packet so the next reads can complete it.
            if (in_.size() - pos < kHeaderSize + length) {
                // Example: at pos 0 with a 100000-byte length and in_ at 16384 bytes, in_ grows to
                // 4 + 100000 + 16384 = 116388 bytes.
                in_.resize(pos + kHeaderSize + length + kReadChunk);
            }
            break;
        }
        const uint8_t* body = &in_[pos + kHeaderSize];
        pos += kHeaderSize + length;
        // Zero-length packets are keep-alives: they have already refreshed lastReceive_ in OnRead
        // and reach no handler.
        if (length == 0) {
            continue;
        }
        if (handlers_.onPacket) {
            // The body is copied because in_ is compacted and reused once the loop ends.
            handlers_.onPacket(std::vector<uint8_t>(body, body + length));
        }
        if (ended_) {
            return false;
        }
    }
    if (pos > 0) {
        // The incomplete rest moves to the front of in_, so the next read appends right after it.
        std::memmove(in_.data(), in_.data() + pos, inLength_ - pos);
        inLength_ -= pos;
    }
    return true;
}

void Connection::ArmTimer() {
    timer_.expires_after(TickOf(limits_));
    timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        // End cancels the timer, so an aborted wait stops the tick loop here. timer_ was built on
        // the strand, so OnTimer runs there too.
        if (!ec) {
            self->OnTimer();
        }
    });
}

void Connection::OnTimer() {
    if (ended_) {
        return;
    }
    const int64_t now = Now();
    const auto since = [now](const std::atomic<int64_t>& then) {
        return std::chrono::nanoseconds(now - then.load());
    };
    // The idle check comes first: a connection that has gone silent ends without a last
    // keep-alive.
    if (since(lastReceive_) >= limits_.idleLimit) {
        End(CloseReason::Idle, true);
        return;
    }
    if (since(lastSend_) >= limits_.keepAliveAfter) {
        Send({});
    }
    ArmTimer();
}

void Connection::End(CloseReason reason, bool notify) {
    if (ended_) {
        return;
    }
    ended_ = true;
    {
        std::lock_guard lock(writeMutex_);
        // With fd_ at -1 under the lock, Send, Close and IsOpen all see the connection as closed
        // from now on.
        fd_ = -1;
        // Removes every queued byte from the shared gauge too, so the gauge keeps no bytes for
        // connections that have ended.
        Dequeued(queuedBytes_);
        queue_.clear();
    }
    asio::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    timer_.cancel();
    // Dropping the token here, not in the destructor, lets an owner's count fall as soon as the
    // connection ends, even while shared_ptrs to it remain.
    endToken_.reset();
    // The handlers are moved out before onClosed runs, so the connection keeps none of them and
    // they are called at most once.
    Handlers handlers = std::move(handlers_);
    handlers_ = {};
    if (notify && handlers.onClosed) {
        handlers.onClosed(reason);
    }
}

}  // namespace platform::net
