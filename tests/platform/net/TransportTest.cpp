/*
 * Exercises Acceptor, Connector and Connection over loopback TCP on one IoThread. The fixture's
 * Listen accepts only application 8 and turns each accepted connection into server_. Connect runs
 * the Connector over a list of link pieces and turns a connection it gets into client_. Each
 * Endpoint collects its packets and close reasons in Inboxes that the tests wait on. RawPeer
 * stands in for the far side where a test needs to control the bytes, the answer or the reading.
 */
#include <gtest/gtest.h>

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>

#include "platform/net/Acceptor.h"
#include "platform/net/Connector.h"
#include "platform/net/IoThread.h"
#include "support/Inbox.h"
#include "support/RawPeer.h"

namespace {

using namespace platform::net;
using namespace std::chrono_literals;
using asio::ip::tcp;
using testsupport::Inbox;
using testsupport::RawPeer;

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Both ends of one connection: the collected packets and close reasons.
struct Endpoint {
    std::shared_ptr<Connection> connection;
    Inbox<Bytes> packets;
    Inbox<Connection::CloseReason> closed;

    // The callbacks capture this, so the Endpoint must outlive the connection; TearDown closes
    // both before the io thread stops.
    void Start(std::shared_ptr<Connection> c) {
        connection = std::move(c);
        connection->Start({[this](Bytes b) { packets.Push(std::move(b)); },
                           [this](Connection::CloseReason r) { closed.Push(r); }});
    }
};

class Transport : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(io_.Start()); }
    // Closes the acceptor and both connections first, then stops the io thread.
    void TearDown() override {
        if (acceptor_)
            acceptor_->Close();
        for (Endpoint* e : {&client_, &server_}) {
            if (e->connection)
                e->connection->Close();
        }
        io_.Stop();
    }

    // Serves application 8 only; each accepted connection becomes server_.
    uint16_t Listen() {
        std::error_code ec;
        // Port 0 lets the system choose; Port() reports the choice. Returning an empty
        // AcceptHandler refuses the hello.
        acceptor_ = Acceptor::Listen(
            io_.Context(), "127.0.0.1", 0, limits_,
            [this](const Hello& hello) -> Acceptor::AcceptHandler {
                if (hello.appId != 8)
                    return {};
                return [this](std::shared_ptr<Connection> c, const Hello& h) {
                    hellos_.Push(h);
                    server_.Start(std::move(c));
                };
            },
            ec);
        EXPECT_TRUE(acceptor_) << ec.message();
        return acceptor_ ? acceptor_->Port() : 0;
    }

    Connector::Result Connect(std::vector<LinkPiece> pieces, uint16_t appId = 8) {
        Inbox<std::pair<Connector::Result, std::shared_ptr<Connection>>> done;
        Connector::Start(io_.Context(), std::move(pieces), Hello{appId, 3}, limits_,
                         [&done](Connector::Result r, std::shared_ptr<Connection> c) {
                             done.Push({r, std::move(c)});
                         });
        // Waits up to ten seconds. If the connector never reports, the result counts as Failed.
        auto result = done.Pop(10s);
        EXPECT_TRUE(result) << "the connector never finished";
        if (!result)
            return Connector::Result::Failed;
        // A connection is handed over only when the connector got one.
        if (result->second)
            client_.Start(std::move(result->second));
        return result->first;
    }

    IoThread io_;
    // Tests change these before calling Listen or Connect, which read them then.
    Limits limits_{.connectTimeout = 1000ms, .keepAliveAfter = 10s, .idleLimit = 30s};
    std::shared_ptr<Acceptor> acceptor_;
    Inbox<Hello> hellos_;
    Endpoint client_;
    Endpoint server_;
};

TEST_F(Transport, AcceptedConnectionCarriesPacketsBothWaysInOrder) {
    const uint16_t port = Listen();
    ASSERT_EQ(Connect({{"127.0.0.1", port}}), Connector::Result::Accepted);
    EXPECT_EQ(hellos_.Pop(), (Hello{8, 3}));
    for (const char* text : {"one", "two", "three"}) {
        ASSERT_TRUE(client_.connection->Send(ToBytes(text)));
    }
    for (const char* text : {"one", "two", "three"}) {
        EXPECT_EQ(server_.packets.Pop(), ToBytes(text));
    }
    const Bytes big(kMaxPacket, 0x5a);  // the largest packet still passes, in pieces
    ASSERT_TRUE(server_.connection->Send(big));
    ASSERT_TRUE(server_.connection->Send(ToBytes("after")));
    EXPECT_EQ(client_.packets.Pop(), big);
    EXPECT_EQ(client_.packets.Pop(), ToBytes("after"));
}

TEST_F(Transport, CloseByThePeerIsReportedOnceAndLocalCloseNotAtAll) {
    const uint16_t port = Listen();
    ASSERT_EQ(Connect({{"127.0.0.1", port}}), Connector::Result::Accepted);
    ASSERT_TRUE(hellos_.Pop());
    server_.connection->Close();
    EXPECT_EQ(client_.closed.Pop(), Connection::CloseReason::Peer);
    // After the peer's close, a Send may still be taken only if the connection also reports itself
    // closed.
    EXPECT_FALSE(client_.connection->Send(ToBytes("late")) && client_.connection->IsOpen());
    EXPECT_FALSE(server_.closed.Pop(200ms)) << "a local close reports nothing";
}

TEST_F(Transport, LocalCloseStillSendsWhatWasQueuedAndThenNothingMore) {
    // The peer reads nothing yet, so the socket's buffers fill and the rest waits in the queue
    // (room enough for all of it).
    constexpr int kPackets = 48;
    // 48 packets of 256 KiB is 12 MiB, exactly the queue limit, so nothing is refused.
    limits_.maxSendQueue = kPackets * 256 * 1024;
    RawPeer peer;
    std::thread accept([&] { peer.Accept(); });
    ASSERT_EQ(Connect({{"127.0.0.1", peer.Port()}}), Connector::Result::Accepted);
    accept.join();
    for (int i = 0; i < kPackets; ++i) {
        ASSERT_TRUE(client_.connection->Send(Bytes(256 * 1024, static_cast<uint8_t>(i))));
    }
    client_.connection->Close();
    EXPECT_FALSE(client_.connection->Send(ToBytes("after close")));
    for (int i = 0; i < kPackets; ++i) {
        std::optional<Bytes> packet;
        do {
            packet = peer.ReadPacket();  // keep-alives may come in between
        } while (packet && packet->empty());
        ASSERT_TRUE(packet) << "packet " << i << " was lost";
        EXPECT_EQ(packet->size(), 256u * 1024);
        EXPECT_EQ(packet->front(), static_cast<uint8_t>(i));
    }
    // The peer reads nothing more: the connection ends once the queue is written.
    EXPECT_FALSE(peer.ReadPacket()) << "the connection ends once the queue is written";
    EXPECT_FALSE(client_.closed.Pop(100ms)) << "a local close reports nothing";
}

TEST_F(Transport, PeerThatNeverReadsIsClosedOnceTheSendQueueWouldPassItsLimit) {
    limits_.maxSendQueue = 256 * 1024;
    RawPeer peer;
    std::thread accept([&] { peer.Accept(); });
    ASSERT_EQ(Connect({{"127.0.0.1", peer.Port()}}), Connector::Result::Accepted);
    accept.join();

    // Far more than the socket's buffers and the queue take together.
    const Bytes packet(16 * 1024, 0x33);
    constexpr std::size_t kMostPackets = 4096;  // 64 MiB
    std::size_t sent = 0;
    std::size_t mostQueued = 0;
    // Sends until one is refused and records the largest queue seen on the way.
    while (sent < kMostPackets && client_.connection->Send(packet)) {
        ++sent;
        mostQueued = std::max(mostQueued, client_.connection->QueuedBytes());
    }
    ASSERT_LT(sent, kMostPackets) << "every Send was taken: the queue has no limit";
    // The memory held reached the limit, short of one packet, and stayed within it.
    EXPECT_LE(mostQueued, limits_.maxSendQueue);
    // With a 256 KiB limit and 16 KiB packets, the queue must have held more than 262144 - 16384 -
    // 4 = 245756 bytes.
    EXPECT_GT(mostQueued, limits_.maxSendQueue - packet.size() - 4);

    // Overflowing the queue closes the connection with SendQueueFull and reports it.
    EXPECT_EQ(client_.closed.Pop(), Connection::CloseReason::SendQueueFull);
    EXPECT_FALSE(client_.connection->IsOpen());
    EXPECT_FALSE(client_.connection->Send(ToBytes("later")));
    // The queued bytes are released on close.
    EXPECT_EQ(client_.connection->QueuedBytes(), 0u) << "the queue went with the connection";
}

TEST_F(Transport, UnknownApplicationIsRefused) {
    const uint16_t port = Listen();
    // Application 20 fails Listen's check, so the accept handler never runs and hellos_ stays
    // empty.
    EXPECT_EQ(Connect({{"127.0.0.1", port}}, 20), Connector::Result::Refused);
    EXPECT_EQ(hellos_.Size(), 0u);
}

TEST_F(Transport, NothingListeningFailsAndTheNextPieceIsTried) {
    // A loopback port with nothing listening, so the connection is refused at once.
    const uint16_t dead = testsupport::FreeLoopbackPort();
    EXPECT_EQ(Connect({{"127.0.0.1", dead}}), Connector::Result::Failed);
    // The .invalid domain is reserved and never resolves, so both pieces fail.
    EXPECT_EQ(Connect({{"127.0.0.1", dead}, {"no.such.host.invalid", 1}}),
              Connector::Result::Failed);
    // An empty piece list fails without trying anything.
    EXPECT_EQ(Connect({}), Connector::Result::Failed);
    const uint16_t port = Listen();
    EXPECT_EQ(Connect({{"127.0.0.1", dead}, {"127.0.0.1", port}}), Connector::Result::Accepted);
    EXPECT_TRUE(hellos_.Pop());
}

TEST_F(Transport, HostNamesAreLookedUpAndNumericAddressesTakenAsTheyAre) {
    const uint16_t port = Listen();
    // A name goes through the resolver; a numeric address connects directly.
    EXPECT_EQ(Connect({{"localhost", port}}), Connector::Result::Accepted);
    EXPECT_TRUE(hellos_.Pop());
    EXPECT_EQ(Connect({{"127.0.0.1", port}}), Connector::Result::Accepted);
    EXPECT_TRUE(hellos_.Pop());
    // Not an address and not a name that resolves: the next piece is tried.
    EXPECT_EQ(Connect({{"127.0.0.1.5", port}, {"127.0.0.1", port}}), Connector::Result::Accepted);
    EXPECT_TRUE(hellos_.Pop());
}

TEST_F(Transport, ConnectLimitMovesOnFromAPieceThatNeverConnects) {
    // A full backlog on a listener that never accepts leaves further connects hanging, which
    // is what an unreachable address looks like. 10.255.255.1 would need a network; this one
    // is loopback only.
    limits_.connectTimeout = 200ms;
    asio::io_context context;
    tcp::acceptor stuck(context);
    stuck.open(tcp::v4());
    stuck.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // A zero backlog together with the eight connects below leaves the queue full, so the
    // Connector's own connect never completes.
    stuck.listen(0);
    std::vector<tcp::socket> fillers;
    for (int i = 0; i < 8; ++i) {
        fillers.emplace_back(context);
        fillers.back().open(tcp::v4());
        // Non-blocking, so the plain connect returns at once and its result is ignored.
        fillers.back().non_blocking(true);
        // The plain call: Asio's own connect would wait for the outcome.
        const tcp::endpoint target = stuck.local_endpoint();
        (void)::connect(fillers.back().native_handle(), target.data(), target.size());
    }
    const uint16_t port = Listen();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Connect({{"127.0.0.1", stuck.local_endpoint().port()}, {"127.0.0.1", port}}),
              Connector::Result::Accepted);
    // The 200 ms connect limit must move on to the second piece well inside five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Transport, RefusedAnswerFromARawPeer) {
    RawPeer peer;
    // The peer answers with status 7 instead of accepting, which the connector reports as Refused.
    std::thread t([&] { peer.Accept(7); });
    EXPECT_EQ(Connect({{"127.0.0.1", peer.Port()}}), Connector::Result::Refused);
    t.join();
}

TEST_F(Transport, CloseBeforeTheAnswerFails) {
    RawPeer peer;
    // The peer reads the hello and closes without an answer.
    std::thread t([&] { peer.AcceptWithoutAnswer(); });
    EXPECT_EQ(Connect({{"127.0.0.1", peer.Port()}}), Connector::Result::Failed);
    t.join();
}

TEST_F(Transport, KeepAlivesKeepAQuietPeerAndAreSentWhenIdle) {
    // Keep-alives go out after 100 ms of quiet, and 400 ms without incoming bytes closes the
    // connection.
    limits_.keepAliveAfter = 100ms;
    limits_.idleLimit = 400ms;
    RawPeer peer;
    std::atomic<bool> stop{false};
    std::atomic<int> keepAlivesSeen{0};
    std::thread t([&] {
        peer.Accept();
        peer.SendKeepAlivesUntil(stop, keepAlivesSeen);
    });
    ASSERT_EQ(Connect({{"127.0.0.1", peer.Port()}}), Connector::Result::Accepted);
    // Three idle limits pass with nothing but keep-alives from the peer.
    EXPECT_FALSE(client_.closed.Pop(1200ms));
    EXPECT_TRUE(client_.connection->IsOpen());
    EXPECT_EQ(client_.packets.Size(), 0u) << "keep-alives reach no one";
    // Stopping the peer's keep-alives ends its side, which reaches the client as a Peer close.
    stop = true;
    EXPECT_EQ(client_.closed.Pop(), Connection::CloseReason::Peer);
    t.join();
    // Over the 1.2 s and more, the peer must have counted at least five keep-alives from the
    // client.
    EXPECT_GE(keepAlivesSeen.load(), 5);
}

TEST_F(Transport, SilentPeerIsClosedAfterTheIdleLimit) {
    limits_.keepAliveAfter = 50ms;
    limits_.idleLimit = 300ms;
    RawPeer peer;
    std::thread t([&] {
        peer.Accept();
        while (peer.ReadPacket()) {
        }
    });
    ASSERT_EQ(Connect({{"127.0.0.1", peer.Port()}}), Connector::Result::Accepted);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client_.closed.Pop(), Connection::CloseReason::Idle);
    // The 250 ms bound leaves slack below the 300 ms idle limit. The peer still reads, so the
    // client's own keep-alives do not count as incoming activity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    t.join();
}

TEST_F(Transport, OversizedPacketClosesTheConnection) {
    RawPeer peer;
    std::thread t([&] {
        peer.Accept();
        // Only the length is sent, one byte over kMaxPacket; the length alone closes the
        // connection before any body arrives.
        peer.SendLength(static_cast<uint32_t>(kMaxPacket + 1));
        while (peer.ReadPacket()) {
        }
    });
    ASSERT_EQ(Connect({{"127.0.0.1", peer.Port()}}), Connector::Result::Accepted);
    EXPECT_EQ(client_.closed.Pop(), Connection::CloseReason::ProtocolError);
    EXPECT_EQ(client_.packets.Size(), 0u);
    t.join();
    // Nor is an oversized packet ever sent.
    const uint16_t port = Listen();
    ASSERT_EQ(Connect({{"127.0.0.1", port}}), Connector::Result::Accepted);
    // Send refuses a packet over kMaxPacket.
    EXPECT_FALSE(client_.connection->Send(Bytes(kMaxPacket + 1)));
}

}  // namespace
