#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace kxserver {

// A seat the front server granted: what the meeting server learns from the token.
struct Seat {
    uint32_t roomId = 0;
    uint32_t userId = 0;
    std::string account;  // empty for anonymous joins
    std::string displayName;
    std::string role;
};

// Tokens handed out by the front server (or by a room for its group rooms) and taken back by
// the meeting-room login. A token is good for one login. Only the newest kMaxSeats are kept.
class SeatBook {
public:
    static constexpr std::size_t kMaxSeats = 4096;

    std::string Issue(const Seat& seat);
    // Answers the seat and forgets the token; none for an unknown token.
    std::optional<Seat> Take(const std::string& token);
    void Revoke(const std::string& token);

    // The room user id of an account stays the same across its logins.
    uint32_t AccountUserId(const std::string& account);
    uint32_t NextAnonymousUserId() { return nextAnonymous_++; }

private:
    std::map<std::string, Seat> seats_;
    std::deque<std::string> order_;
    std::map<std::string, uint32_t> accountIds_;
    uint32_t nextAccount_ = 1001;
    uint32_t nextAnonymous_ = 100001;
};

}  // namespace kxserver
