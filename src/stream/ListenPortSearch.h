#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace meetingcore {

// Where the system's TCP tables are read from (the tests hand in files of their own).
struct TcpTablePaths {
    std::vector<std::filesystem::path> files{"/proc/net/tcp", "/proc/net/tcp6"};
};

// The local ports of the sockets in the listening state (0A) in the tables. Lines that are not
// table rows are skipped; a table that cannot be read counts as empty (traced).
std::set<uint16_t> ReadListeningTcpPorts(const TcpTablePaths& paths = {});

// The port for the helper's listener: the first of `start`, start + 2, start + 4, ... (at most
// kListenPortCandidates of them) on which nothing listens; when all are taken, the port after
// the last candidate.
inline constexpr int kListenPortCandidates = 100;
uint16_t PickListenPort(uint16_t start, const std::set<uint16_t>& listening);

// Both of the above over the system's tables.
uint16_t FindListenPort(uint16_t start, const TcpTablePaths& paths = {});

// The inode of the connected socket in the tables whose local port is `localPort` and whose
// peer's port is `remotePort`; none when there is no such row.
std::optional<uint64_t> FindTcpSocketInode(uint16_t localPort, uint16_t remotePort,
                                           const TcpTablePaths& paths = {});
// Whether process `pid` holds the socket `inode` (a link of /proc/PID/fd reads
// "socket:[inode]").
bool ProcessHoldsSocket(int pid, uint64_t inode,
                        const std::filesystem::path& proc = "/proc");

}  // namespace meetingcore
