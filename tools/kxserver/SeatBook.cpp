/*
 * Keeps single-use seat tokens, each tying a random token to a Seat, the session that asked for it
 * (its holder) and an expiry. seats_ maps token to entry, byHolder_ indexes each holder's tokens
 * by serial, and byIssue_ indexes all of them by serial. Forget keeps the three in step. Issue and
 * Take first drop expired seats, and Release moves a closed session's tokens to kOrphans.
 */
#include "SeatBook.h"

#include <algorithm>
#include <random>

namespace kxserver {
namespace {

std::string RandomToken() {
    thread_local std::random_device device;
    static const char kHex[] = "0123456789ABCDEF";
    std::string token;
    // Eight draws of four hex digits each make a 32-character token, using each draw's low 16
    // bits, lowest nibble first.
    for (int i = 0; i < 8; ++i) {
        unsigned value = device();
        for (int nibble = 0; nibble < 4; ++nibble) {
            token.push_back(kHex[value & 0xF]);
            value >>= 4;
        }
    }
    return token;
}

}  // namespace

SeatBook::SeatBook(Settings settings) : settings_(std::move(settings)) {}

SeatBook::TimePoint SeatBook::Now() const {
    return settings_.clock ? settings_.clock() : std::chrono::steady_clock::now();
}

std::string SeatBook::Issue(uint64_t holder, const Seat& seat) {
    DropExpired();
    std::string token = RandomToken();
    while (seats_.count(token)) {
        token = RandomToken();
    }
    // The holder's own oldest seat makes way; nobody else's does.
    const std::size_t most = holder == kOrphans ? settings_.maxOrphans : settings_.perHolder;
    // Trims to one below the limit before adding. With perHolder 3, two stay and the new one makes
    // three; a limit of 0 is treated as 1.
    Trim(holder, std::max<std::size_t>(most, 1) - 1);
    const uint64_t serial = nextSerial_++;
    seats_[token] = Pending{seat, holder, serial, Now() + settings_.lifetime};
    byHolder_[holder][serial] = token;
    byIssue_[serial] = token;
    return token;
}

std::optional<Seat> SeatBook::Take(const std::string& token) {
    DropExpired();
    auto it = seats_.find(token);
    // An empty token never matches; a taken seat is forgotten, so a token works once.
    if (token.empty() || it == seats_.end()) {
        return std::nullopt;
    }
    Seat seat = it->second.seat;
    Forget(token);
    return seat;
}

void SeatBook::Revoke(const std::string& token) {
    Forget(token);
}

void SeatBook::Release(uint64_t holder) {
    auto held = byHolder_.find(holder);
    if (holder == kOrphans || held == byHolder_.end()) {
        return;
    }
    // The tokens keep their serials among the orphans, then the orphan pool is trimmed to
    // maxOrphans.
    Tokens tokens = std::move(held->second);
    byHolder_.erase(held);
    Tokens& orphans = byHolder_[kOrphans];
    for (auto& [serial, token] : tokens) {
        seats_[token].holder = kOrphans;
        orphans[serial] = std::move(token);
    }
    Trim(kOrphans, settings_.maxOrphans);
}

void SeatBook::DropExpired() {
    const TimePoint now = Now();
    while (!byIssue_.empty()) {
        const std::string& oldest = byIssue_.begin()->second;
        // Stops at the first entry of byIssue_ that has not expired.
        if (seats_.at(oldest).expires > now) {
            return;
        }
        // The name is copied because Forget erases the byIssue_ entry that `oldest` refers to; the
        // same holds in Trim.
        Forget(std::string(oldest));
    }
}

void SeatBook::Forget(const std::string& token) {
    auto it = seats_.find(token);
    if (it == seats_.end()) {
        return;
    }
    const Pending& pending = it->second;
    byIssue_.erase(pending.serial);
    auto held = byHolder_.find(pending.holder);
    if (held != byHolder_.end()) {
        held->second.erase(pending.serial);
        if (held->second.empty()) {
            byHolder_.erase(held);
        }
    }
    seats_.erase(it);
}

void SeatBook::Trim(uint64_t holder, std::size_t keep) {
    for (;;) {
        auto held = byHolder_.find(holder);
        if (held == byHolder_.end() || held->second.size() <= keep) {
            return;
        }
        Forget(std::string(held->second.begin()->second));
    }
}

uint32_t SeatBook::AccountUserId(const std::string& account) {
    // A known account keeps its id; each new one takes the next number.
    auto [it, added] = accountIds_.emplace(account, nextAccount_);
    if (added) {
        ++nextAccount_;
    }
    return it->second;
}

}  // namespace kxserver
