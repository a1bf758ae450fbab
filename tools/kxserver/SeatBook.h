#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
// the meeting-room login. A token is good for one login, until it expires.
//
// Each pending seat belongs to a holder, the session it was granted for. A holder keeps a few
// pending seats at most: its own oldest makes way for a new one, so nobody else's requests can
// push a token out. Once its session ends, a holder's seats still wait for their login (a
// client may drop the front session while its meeting login is on its way) among the orphans,
// of which the oldest make way past their limit. What the book holds is thus bounded by the
// sessions the server holds.
class SeatBook {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Settings {
        std::chrono::milliseconds lifetime{60000};  // a token not taken by then is gone
        std::size_t perHolder = 4;                  // pending seats one session may hold
        std::size_t maxOrphans = 4096;              // seats of ended sessions kept
        Clock clock;                                // empty: the steady clock
    };

    SeatBook() : SeatBook(Settings{}) {}
    explicit SeatBook(Settings settings);

    std::string Issue(uint64_t holder, const Seat& seat);
    // Answers the seat and forgets the token; none for an unknown or expired token.
    std::optional<Seat> Take(const std::string& token);
    void Revoke(const std::string& token);
    // The holder's session ended: its pending seats become orphans.
    void Release(uint64_t holder);

    // Seats pending now (expired ones included until the book next looks at the time).
    std::size_t Size() const { return seats_.size(); }

    // The room user id of an account stays the same across its logins.
    uint32_t AccountUserId(const std::string& account);
    uint32_t NextAnonymousUserId() { return nextAnonymous_++; }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr uint64_t kOrphans = 0;  // holder of the seats whose session ended
    // Tokens in the order of issue, which is also the order of expiry.
    using Tokens = std::map<uint64_t, std::string>;

    struct Pending {
        Seat seat;
        uint64_t holder = kOrphans;
        uint64_t serial = 0;  // place in the order of issue
        TimePoint expires;
    };

    TimePoint Now() const;
    void DropExpired();
    void Forget(const std::string& token);
    // Drops the holder's oldest seats until at most `keep` are left.
    void Trim(uint64_t holder, std::size_t keep);

    Settings settings_;
    std::map<std::string, Pending> seats_;
    std::map<uint64_t, Tokens> byHolder_;  // the orphans under kOrphans
    Tokens byIssue_;
    uint64_t nextSerial_ = 1;
    std::map<std::string, uint32_t> accountIds_;
    uint32_t nextAccount_ = 1001;
    uint32_t nextAnonymous_ = 100001;
};

}  // namespace kxserver
