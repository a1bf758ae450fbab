#pragma once

#include <string>
#include <utility>
#include <vector>

namespace meetingcore {

// The configuration centre's host as the entrance server names it, with the addresses that
// host resolves to, by key.
struct HostResolve {
    std::string Host;  // the address without its scheme and "//"
    std::vector<std::pair<int, std::vector<std::string>>> Resolve;

    friend bool operator==(const HostResolve&, const HostResolve&) = default;
};

}  // namespace meetingcore
