/*
 * Reads TCP tables, text files with one socket per row, to pick a free listening port and to find
 * which process holds a connection. Each row is split on whitespace, and rows whose first field
 * does not end in ':' are skipped, which drops the header. A port is the four hex digits after the
 * last colon of an address. FindListenPort combines the reading and the picking.
 * FindTcpSocketInode gives the inode that ProcessHoldsSocket then looks for among a process's
 * descriptors.
 */
#include "stream/ListenPortSearch.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/Trace.h"

namespace meetingcore {
namespace {

constexpr std::string_view kListenState = "0A";

// The port of an "ADDRESS_HEX:PORT_HEX" field.
std::optional<uint16_t> PortOf(const std::string& address) {
    // Example: "00000000:1F90" gives 8080. No colon, a colon in first place, other than four
    // digits after it, or a non-hex character all give nothing.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || address.size() - colon - 1 != 4) {
        return std::nullopt;
    }
    unsigned port = 0;
    const char* first = address.data() + colon + 1;
    const char* last = address.data() + address.size();
    const auto [end, error] = std::from_chars(first, last, port, 16);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(port);
}

// A row reads "  sl: LOCAL_HEX_ADDRESS:PORT_HEX REMOTE_ADDRESS:PORT STATE ..."; the listening
// port of a row in state 0A, nothing for any other line.
std::optional<uint16_t> ListeningPort(const std::string& line) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state) || !slot.ends_with(':') ||
        state != kListenState) {
        return std::nullopt;
    }
    return PortOf(local);
}

}  // namespace

std::set<uint16_t> ReadListeningTcpPorts(const TcpTablePaths& paths) {
    std::set<uint16_t> ports;
    for (const std::filesystem::path& file : paths.files) {
        // An unreadable table is skipped, so the other table still counts.
        std::ifstream table(file);
        if (!table) {
            KX_TRACE("The TCP table %s cannot be read.\n", file.c_str());
            continue;
        }
        for (std::string line; std::getline(table, line);) {
            if (const std::optional<uint16_t> port = ListeningPort(line)) {
                // A port listening in both tables becomes one entry of the set.
                ports.insert(*port);
            }
        }
    }
    return ports;
}

// Example: start 5000 with 5000 and 5002 listening gives 5004. When none of the candidates is free
// and none passes 65535, the loop ends at start + 200 and start + 199 is returned. If start 65535
// is taken, the loop stops at 65537 and 65535 itself is returned.
uint16_t PickListenPort(uint16_t start, const std::set<uint16_t>& listening) {
    // Kept 32-bit so that stepping past 65535 ends the loop instead of wrapping round to low
    // ports.
    uint32_t candidate = start;
    for (int i = 0; i < kListenPortCandidates && candidate <= UINT16_MAX; ++i, candidate += 2) {
        if (!listening.contains(static_cast<uint16_t>(candidate))) {
            return static_cast<uint16_t>(candidate);
        }
    }
    // Every candidate is taken: the port after the last one tried.
    const uint32_t last = candidate - 2;
    return static_cast<uint16_t>(last < UINT16_MAX ? last + 1 : last);
}

uint16_t FindListenPort(uint16_t start, const TcpTablePaths& paths) {
    return PickListenPort(start, ReadListeningTcpPorts(paths));
}

// Only ports are compared, never addresses. A table that cannot be opened yields no rows. A row
// lacking any of the ten fields, or with inode 0, is skipped, and the first match wins.
std::optional<uint64_t> FindTcpSocketInode(uint16_t localPort, uint16_t remotePort,
                                           const TcpTablePaths& paths) {
    for (const std::filesystem::path& file : paths.files) {
        std::ifstream table(file);
        for (std::string line; std::getline(table, line);) {
            // sl local remote state tx:rx tr:when retransmits uid timeout inode
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            uint64_t inode = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode) ||
                !slot.ends_with(':')) {
                continue;
            }
            if (PortOf(local) == localPort && PortOf(remote) == remotePort && inode != 0) {
                return inode;
            }
        }
    }
    return std::nullopt;
}

// A missing process, an unreadable fd directory or an unreadable link all count as not holding the
// socket.
bool ProcessHoldsSocket(int pid, uint64_t inode, const std::filesystem::path& proc) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(proc / std::to_string(pid) / "fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string() == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace meetingcore
