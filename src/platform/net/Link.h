#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// One piece of a link text: where one connect attempt goes.
struct LinkPiece {
    std::string host;
    uint16_t port = 0;

    friend bool operator==(const LinkPiece&, const LinkPiece&) = default;
};

// Splits a link text "tcp:HOST:PORT;tcp:HOST:PORT;..." into its pieces, in order. The last
// piece may omit its ";". A piece of another scheme, without a host, or whose port is not a
// number from 1 to 65535 is skipped; an IPv6 host is written in brackets ("tcp:[::1]:1089;").
std::vector<LinkPiece> ParseLink(std::string_view link);

}  // namespace platform::net
