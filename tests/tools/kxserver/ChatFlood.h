#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "RawClient.h"

namespace kxserver::test {

// Three anonymous members of one room: `slow` joins with a small receive buffer and then reads
// nothing, `sender` sends chat to everyone (6512 with DstUserID 0), `reader` reads every line.
// The sender stays at most a few lines ahead of what the reader and its own session have read,
// so the service holds next to nothing for them: only the slow member's share piles up.
class ChatFlood {
public:
    // Lines the sender may be ahead of what its readers have read.
    static constexpr int kWindow = 32;

    struct Outcome {
        int sent = 0;
        int readInOrder = 0;    // lines the reader got, each the next one sent
        bool slowLeft = false;  // the reader heard the slow member leave (6605)
        std::string failure;    // what went wrong; empty when nothing did
    };

    // How long the sender goes on: until every condition holds, or kMostTime at the most.
    struct Plan {
        std::size_t textSize = 200;               // characters of each line
        std::chrono::milliseconds atLeast{0};     // sending for at least this long
        std::chrono::milliseconds afterLeave{0};  // and this long after the slow member left
        std::size_t atLeastCharacters = 0;        // and until this much text went out
    };
    static constexpr std::chrono::seconds kMostTime{120};

    // Joins the three members to `room`; false when a join failed.
    bool Join(uint16_t port, int room);
    // Sends lines as planned, then waits for the reader to have them all.
    Outcome Run(const Plan& plan);

    RawClient& Slow() { return *slow_.meeting; }

    // The chat text of line `index`: its number, then characters that compress little, so that
    // the line costs the service most of `size` bytes on the wire.
    static std::string Line(int index, std::size_t size);

private:
    JoinedMember slow_;
    JoinedMember sender_;
    JoinedMember reader_;
};

}  // namespace kxserver::test
