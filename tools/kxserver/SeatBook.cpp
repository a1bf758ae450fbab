#include "SeatBook.h"

#include <random>

namespace kxserver {
namespace {

std::string RandomToken() {
    thread_local std::random_device device;
    static const char kHex[] = "0123456789ABCDEF";
    std::string token;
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

std::string SeatBook::Issue(const Seat& seat) {
    std::string token = RandomToken();
    while (seats_.count(token)) {
        token = RandomToken();
    }
    seats_[token] = seat;
    order_.push_back(token);
    while (order_.size() > kMaxSeats) {
        seats_.erase(order_.front());
        order_.pop_front();
    }
    return token;
}

std::optional<Seat> SeatBook::Take(const std::string& token) {
    auto it = seats_.find(token);
    if (token.empty() || it == seats_.end()) {
        return std::nullopt;
    }
    Seat seat = it->second;
    seats_.erase(it);
    return seat;
}

void SeatBook::Revoke(const std::string& token) {
    seats_.erase(token);
}

uint32_t SeatBook::AccountUserId(const std::string& account) {
    auto [it, added] = accountIds_.emplace(account, nextAccount_);
    if (added) {
        ++nextAccount_;
    }
    return it->second;
}

}  // namespace kxserver
