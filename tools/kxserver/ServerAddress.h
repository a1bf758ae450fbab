#pragma once

#include <cstdint>
#include <string>

namespace kxserver {

// Where clients reach this server; the front server names it as the meeting server.
struct ServerAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 1089;

    // "tcp:HOST:PORT"; the client appends ";".
    std::string Link() const { return "tcp:" + host + ":" + std::to_string(port); }
};

}  // namespace kxserver
