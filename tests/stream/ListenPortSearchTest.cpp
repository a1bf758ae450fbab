#include "stream/ListenPortSearch.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

constexpr const char* kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
constexpr const char* kTcp6Header =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string Tcp4Row(int slot, const char* address, int port, const char* state) {
    char row[200];
    std::snprintf(row, sizeof row,
                  "%4d: %s:%04X 00000000:0000 %s 00000000:00000000 00:00000000 00000000  1000 "
                  "       0 4242 1 0000000000000000 100 0 0 10 0\n",
                  slot, address, port, state);
    return row;
}

std::string Tcp6Row(int slot, int port, const char* state) {
    char row[240];
    std::snprintf(
        row, sizeof row,
        "%4d: 00000000000000000000000001000000:%04X 00000000000000000000000000000000:0000 "
        "%s 00000000:00000000 00:00000000 00000000  1000        0 4343 1 "
        "0000000000000000 100 0 0 10 0\n",
        slot, port, state);
    return row;
}

// Fake TCP tables in a folder of their own.
class ListenPortSearchTest : public ::testing::Test {
protected:
    TcpTablePaths Tables(const std::string& tcp, const std::string& tcp6) {
        TcpTablePaths paths{{dir_.Path() / "tcp", dir_.Path() / "tcp6"}};
        std::ofstream(paths.files[0]) << kTcpHeader << tcp;
        std::ofstream(paths.files[1]) << kTcp6Header << tcp6;
        return paths;
    }

    testsupport::TempDir dir_;
};

TEST_F(ListenPortSearchTest, ListeningPortsOfBothTablesAreRead) {
    const TcpTablePaths paths =
        Tables(Tcp4Row(0, "0100007F", 9088, "0A") + Tcp4Row(1, "00000000", 22, "0A") +
                   Tcp4Row(2, "0100007F", 9094, "01"),  // established, not listening
               Tcp6Row(0, 9090, "0A") + Tcp6Row(1, 443, "06"));
    EXPECT_EQ(ReadListeningTcpPorts(paths), (std::set<uint16_t>{22, 9088, 9090}));
}

TEST_F(ListenPortSearchTest, MalformedLinesAreSkipped) {
    const std::string malformed[] = {
        "garbage\n",
        "   3: 0100007F:23A4\n",                    // too few fields
        "   4 0100007F:2384 00000000:0000 0A\n",    // no slot colon
        "   5: 0100007F:23ZZ 00000000:0000 0A\n",   // port not hexadecimal
        "   6: 0100007F:238 00000000:0000 0A\n",    // port of three digits
        "   7: 0100007F 00000000:0000 0A\n",        // no port
        "   8: 0100007F:12345 00000000:0000 0A\n",  // port of five digits
        "",
    };
    std::string tcp;
    for (const std::string& line : malformed) {
        tcp += line;
    }
    tcp += Tcp4Row(9, "0100007F", 9092, "0A");
    EXPECT_EQ(ReadListeningTcpPorts(Tables(tcp, "")), (std::set<uint16_t>{9092}));
}

TEST_F(ListenPortSearchTest, TakesTheFirstFreeEverySecondPortFrom9088) {
    struct Case {
        std::string tcp;
        std::string tcp6;
        uint16_t port;
    };
    const Case cases[] = {
        {"", "", 9088},
        {Tcp4Row(0, "0100007F", 9088, "0A"), Tcp6Row(0, 9090, "0A"), 9092},
        // The odd port between is no candidate, and a port in use but not listening is free.
        {Tcp4Row(0, "0100007F", 9088, "0A") + Tcp4Row(1, "0100007F", 9089, "0A"),
         Tcp6Row(0, 9090, "01"), 9090},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindListenPort(9088, Tables(c.tcp, c.tcp6)), c.port);
    }
}

TEST_F(ListenPortSearchTest, WhenAllHundredCandidatesListenThePortAfterTheLastIsUsed) {
    std::string tcp;
    for (int i = 0; i < kListenPortCandidates; ++i) {
        tcp += Tcp4Row(i, "0100007F", 9088 + 2 * i, "0A");
    }
    EXPECT_EQ(FindListenPort(9088, Tables(tcp, "")), 9088 + 2 * 99 + 1);

    // With the last candidate free it is taken.
    tcp.clear();
    for (int i = 0; i < kListenPortCandidates - 1; ++i) {
        tcp += Tcp4Row(i, "0100007F", 9088 + 2 * i, "0A");
    }
    EXPECT_EQ(FindListenPort(9088, Tables(tcp, "")), 9088 + 2 * 99);
}

TEST(PickListenPort, StopsAtTheLastPort) {
    EXPECT_EQ(PickListenPort(65534, {65534}), 65535);
    EXPECT_EQ(PickListenPort(65535, {65535}), 65535);
}

TEST(ReadListeningTcpPorts, AMissingTableCountsAsEmptyAndIsTraced) {
    testsupport::TraceCapture traces;
    TcpTablePaths paths{{"/nonexistent/tcp"}};
    EXPECT_TRUE(ReadListeningTcpPorts(paths).empty());
    EXPECT_FALSE(traces.Matching("/nonexistent/tcp cannot be read").empty());
}

// The helper's check of the process behind a connection: a real connection of this process is
// found in the system's table and among this process' descriptors, not among another's.
TEST(PeerProcessTest, AConnectionsSocketIsFoundInTheTableAndInItsProcess) {
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket client(context);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket served = acceptor.accept();
    const uint16_t clientPort = client.local_endpoint().port();
    const uint16_t listenPort = acceptor.local_endpoint().port();
    const auto inode = FindTcpSocketInode(clientPort, listenPort);
    ASSERT_TRUE(inode);
    EXPECT_TRUE(ProcessHoldsSocket(::getpid(), *inode));
    // The process that started this one never had the socket.
    EXPECT_FALSE(ProcessHoldsSocket(::getppid(), *inode));
    // The other direction of the same connection is another socket.
    const auto servedInode = FindTcpSocketInode(listenPort, clientPort);
    ASSERT_TRUE(servedInode);
    EXPECT_NE(*servedInode, *inode);
    EXPECT_FALSE(FindTcpSocketInode(clientPort, static_cast<uint16_t>(listenPort + 1)));
}

}  // namespace
}  // namespace meetingcore
