#pragma once

#include <chrono>
#include <cstddef>

namespace platform::net {

// Largest packet body either side accepts; a longer length prefix is a protocol error.
inline constexpr std::size_t kMaxPacket = 1048576;
// Most bytes one connection keeps waiting for a peer that does not read.
inline constexpr std::size_t kMaxSendQueue = 8 * 1048576;

// The time limits, the packet limit and the send-queue limit of one connection. The defaults
// are the deployed values; tests shorten them.
struct Limits {
    // Per link piece: a connect that has not completed by then moves on to the next piece.
    std::chrono::milliseconds connectTimeout{5000};
    // A side that has sent nothing for this long sends a keep-alive (an empty packet).
    std::chrono::milliseconds keepAliveAfter{10000};
    // A side that has received nothing for this long closes the connection. The same limit
    // applies to the wait for the hello (server side) and for the answer (client side).
    std::chrono::milliseconds idleLimit{30000};
    std::size_t maxPacket = kMaxPacket;
    // Bytes a connection may hold queued for sending (what the socket did not take yet). A
    // packet that would pass it is refused and the connection ends (CloseReason::SendQueueFull):
    // a peer that does not read is closed, never buffered without limit.
    std::size_t maxSendQueue = kMaxSendQueue;
};

}  // namespace platform::net
