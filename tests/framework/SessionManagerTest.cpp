/*
 * Drives the session manager and its network interface against raw loopback TCP peers and the
 * component's own listener. Each test creates a session from a link string and reads what it
 * reports through RecordReader: CREATED or CREATE_FAIL first, then DATA records, then one CLOSED.
 * A record is only read from the manager after a notification names its session. The fixture keeps
 * one factory, session manager, network interface and notify for the whole test, and stops the
 * manager in TearDown. Tests that need other timings call SetTransportLimits before they create a
 * session.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <thread>

#include "ComponentFactory.h"
#include "kx/ISessionManager.h"
#include "kx/IWNetwork.h"
#include "kx/KXPtr.h"
#include "platform/net/Handshake.h"
#include "support/Inbox.h"
#include "support/RawPeer.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using testsupport::Inbox;
using testsupport::RawPeer;
using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::string LinkTo(std::initializer_list<uint16_t> ports) {
    std::string link;
    for (uint16_t port : ports)
        link += "tcp:127.0.0.1:" + std::to_string(port) + ";";
    return link;
}

// An owned copy of one SessionRecord. Its data is copied into Bytes, so a Record does not depend
// on the manager's buffers.
struct Record {
    uint32_t type;
    uint16_t session;
    Bytes data;
    uint16_t appId;
};

// Reads records the way the core does: the notification only says "session N has news"; the
// test thread then reads every pending record of that session.
class RecordReader {
public:
    template <class Source>
    std::optional<Record> Next(Source* source, std::chrono::milliseconds timeout = 5s) {
        while (queued_.empty()) {
            std::optional<uint16_t> session = notices_.Pop(timeout);
            if (!session)
                return std::nullopt;
            while (const SessionRecord* r = source->ReadSessionRecord(*session)) {
                queued_.push_back({r->type, static_cast<uint16_t>(r->sessionId),
                                   Bytes(r->data, r->data + r->length), r->appId});
            }
        }
        Record record = std::move(queued_.front());
        queued_.pop_front();
        return record;
    }

    // Message id 10000 is what OnNotify checks. The context is this, so the reader must outlive
    // every session that may still notify it.
    SessionNotify Notify() { return {kSessionNotifyCallback, &OnNotify, 10000, this}; }
    std::size_t Notices() const { return notices_.Size(); }

private:
    // The session id arrives as the third argument and is narrowed to the 16-bit ids CreateSession
    // returns.
    static void OnNotify(uint32_t msgId, intptr_t, intptr_t session, void*, void* context) {
        EXPECT_EQ(msgId, 10000u);
        static_cast<RecordReader*>(context)->notices_.Push(static_cast<uint16_t>(session));
    }

    Inbox<uint16_t> notices_;
    std::deque<Record> queued_;
};

class SessionManagerTest : public testing::Test {
protected:
    void SetUp() override {
        factory_ = KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({}));
        sessions_ = QueryAs<ISessionManager>(factory_.Get(), IID_ISessionManager2);
        network_ = QueryAs<IWNetwork>(factory_.Get(), IID_IWNetwork);
        ASSERT_TRUE(sessions_ && network_);
        // Every test starts from these limits. The keep-alive and idle tests set their own before
        // creating a session.
        sessions_->SetTransportLimits(1000, 0, 0, 0);
        notify_ = client_.Notify();
    }
    // Stops the manager before the fixture's reader is destroyed, so no notification reaches a
    // dead RecordReader.
    void TearDown() override { sessions_->Stop(); }

    // Returns 0 when the link or notify is refused. The default appId 8 matters only to the tests
    // that check the id.
    uint16_t Create(const std::string& link, uint16_t appId = 8) {
        return sessions_->CreateSession(link.c_str(), 0, appId, &notify_);
    }
    std::optional<Record> NextClient(std::chrono::milliseconds timeout = 5s) {
        return client_.Next(sessions_.Get(), timeout);
    }

    KXPtr<IComponentFactory> factory_;
    KXPtr<ISessionManager> sessions_;
    KXPtr<IWNetwork> network_;
    RecordReader client_;
    SessionNotify notify_;
};

TEST_F(SessionManagerTest, CreatedThenDataBothWaysThenClosedByThePeer) {
    RawPeer peer;
    platform::net::HandshakeBytes hello{};
    std::optional<Bytes> request;
    std::thread server([&] {
        hello = peer.Accept();
        request = peer.ReadPacket();
        peer.SendPacket(ToBytes("answer"));
        peer.SendLength(0);  // a keep-alive in between reaches no one
        peer.SendPacket(ToBytes("second"));
        peer.Shutdown();
    });
    const uint16_t session = Create(LinkTo({peer.Port()}), 20);
    ASSERT_NE(session, 0);
    auto created = NextClient();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->type, SESSION_EVENT_CREATED);
    EXPECT_EQ(created->session, session);
    EXPECT_TRUE(created->data.empty());

    SessionAddrInfo info;
    ASSERT_GE(sessions_->GetSessionInfo(session, &info), 0);
    EXPECT_EQ(info.ip, 0x0100007Fu);  // 127.0.0.1, first octet in the lowest byte
    EXPECT_EQ(info.port, peer.Port());

    const Bytes frame = ToBytes("\x00<cmd id=\"30000\" />");
    EXPECT_EQ(
        sessions_->SendSessionData(session, frame.data(), static_cast<uint32_t>(frame.size())), 0);
    // The two packets arrive in order as two DATA records. The empty keep-alive sent between them
    // yields no record.
    for (const char* text : {"answer", "second"}) {
        auto data = NextClient();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->type, SESSION_EVENT_DATA);
        EXPECT_EQ(data->data, ToBytes(text));
        EXPECT_EQ(data->appId, 20);
    }
    auto closed = NextClient();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->type, SESSION_EVENT_CLOSED);
    server.join();
    EXPECT_EQ(hello, platform::net::EncodeHello({20, 0}));
    EXPECT_EQ(request, frame);
    // Once the peer closed, sending on the session fails.
    EXPECT_NE(sessions_->SendSessionData(session, frame.data(), 1), 0);
}

// Each way a create can fail ends in one CREATE_FAIL record and a session that sends nothing.
enum class FailKind { Refused, NothingListening, AllPiecesFail, ClosedBeforeAnswer };

class SessionCreateFail : public SessionManagerTest,
                          public testing::WithParamInterface<FailKind> {};

// Every case must end with CREATE_FAIL for the returned id, no later record, refused sends and
// failing GetSessionInfo.
TEST_P(SessionCreateFail, ReportsOneCreateFailRecord) {
    RawPeer peer;
    std::thread server;
    std::string link;
    // A free loopback port that nobody listens on, so connecting to it fails.
    const uint16_t dead = testsupport::FreeLoopbackPort();
    switch (GetParam()) {
        case FailKind::Refused:
            server = std::thread([&] { peer.Accept(3); });
            link = LinkTo({peer.Port()});
            break;
        case FailKind::NothingListening:
            link = LinkTo({dead});
            break;
        case FailKind::AllPiecesFail:
            // Two ports with no listener, then a host under the reserved .invalid domain that
            // cannot resolve, so every piece fails.
            link = LinkTo({dead, testsupport::FreeLoopbackPort()}) + "tcp:no.such.host.invalid:1;";
            break;
        case FailKind::ClosedBeforeAnswer:
            server = std::thread([&] { peer.AcceptWithoutAnswer(); });
            link = LinkTo({peer.Port()});
            break;
    }
    const uint16_t session = Create(link);
    ASSERT_NE(session, 0);
    // 10 s instead of 5 s leaves time for all pieces, including the failing name lookup.
    auto record = NextClient(10s);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, SESSION_EVENT_CREATE_FAIL);
    EXPECT_EQ(record->session, session);
    EXPECT_FALSE(NextClient(100ms)) << "nothing follows a failed create";
    const uint8_t byte = 0;
    EXPECT_NE(sessions_->SendSessionData(session, &byte, 1), 0);
    SessionAddrInfo info;
    EXPECT_LT(sessions_->GetSessionInfo(session, &info), 0);
    // Only the Refused and ClosedBeforeAnswer cases start a server thread.
    if (server.joinable())
        server.join();
}

std::string NameOf(const testing::TestParamInfo<FailKind>& kind) {
    constexpr const char* kNames[] = {"Refused", "NothingListening", "AllPiecesFail",
                                      "ClosedBeforeAnswer"};
    // Indexed by the enum's value, so the names must stay in FailKind's declaration order.
    return kNames[static_cast<int>(kind.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionCreateFail,
                         testing::Values(FailKind::Refused, FailKind::NothingListening,
                                         FailKind::AllPiecesFail, FailKind::ClosedBeforeAnswer),
                         NameOf);

TEST_F(SessionManagerTest, SecondPieceIsUsedWhenTheFirstDoesNotConnect) {
    RawPeer peer;
    std::thread server([&] { peer.Accept(); });
    // The first piece has no listener, so the manager goes on to the second. The port reported by
    // GetSessionInfo proves it connected there.
    const uint16_t session = Create(LinkTo({testsupport::FreeLoopbackPort(), peer.Port()}));
    auto record = NextClient();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, SESSION_EVENT_CREATED);
    SessionAddrInfo info;
    ASSERT_GE(sessions_->GetSessionInfo(session, &info), 0);
    EXPECT_EQ(info.port, peer.Port());
    server.join();
}

TEST_F(SessionManagerTest, LinksWithoutAUsablePieceMakeNoSession) {
    EXPECT_EQ(Create(""), 0);
    // Neither a udp piece nor port 0 counts as usable. A null notify is refused as well, and a
    // session that was never created has no records.
    EXPECT_EQ(Create("udp:127.0.0.1:5;tcp:127.0.0.1:0;"), 0);
    EXPECT_EQ(sessions_->CreateSession("tcp:127.0.0.1:1;", 0, 8, nullptr), 0);
    EXPECT_EQ(sessions_->ReadSessionRecord(1234), nullptr);
}

TEST_F(SessionManagerTest, KeepAliveOnlyPeerStaysConnected) {
    sessions_->SetTransportLimits(0, 100, 400, 0);
    RawPeer peer;
    std::atomic<bool> stop{false};
    std::atomic<int> keepAlives{0};
    std::thread server([&] {
        peer.Accept();
        peer.SendKeepAlivesUntil(stop, keepAlives);
    });
    const uint16_t session = Create(LinkTo({peer.Port()}));
    ASSERT_NE(session, 0);
    ASSERT_EQ(NextClient()->type, SESSION_EVENT_CREATED);
    // 1200 ms is three times the 400 passed above. Keep-alives alone must keep the session open
    // that long.
    EXPECT_FALSE(NextClient(1200ms)) << "three idle limits pass with keep-alives only";
    stop = true;
    auto closed = NextClient();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->type, SESSION_EVENT_CLOSED);
    server.join();
    EXPECT_GE(keepAlives.load(), 5) << "the client sends its own keep-alives when idle";
}

TEST_F(SessionManagerTest, SilentPeerIsClosedAfterTheIdleLimit) {
    sessions_->SetTransportLimits(0, 50, 300, 0);
    RawPeer peer;
    std::thread server([&] {
        peer.Accept();
        while (peer.ReadPacket()) {
        }
    });
    Create(LinkTo({peer.Port()}));
    ASSERT_EQ(NextClient()->type, SESSION_EVENT_CREATED);
    const auto start = std::chrono::steady_clock::now();
    auto closed = NextClient();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->type, SESSION_EVENT_CLOSED);
    // A margin under the 300 passed above, so a close that comes slightly early still passes while
    // an immediate close fails.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    server.join();
}

TEST_F(SessionManagerTest, OversizedPacketClosesTheSession) {
    RawPeer peer;
    std::thread server([&] {
        peer.Accept();
        // Announces 1048577 bytes, one more than 1048576. The session closes without any DATA
        // record, and sending that many bytes is refused too.
        peer.SendLength(1048577);
        while (peer.ReadPacket()) {
        }
    });
    const uint16_t session = Create(LinkTo({peer.Port()}));
    ASSERT_EQ(NextClient()->type, SESSION_EVENT_CREATED);
    auto closed = NextClient();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->type, SESSION_EVENT_CLOSED) << "no data record for the oversized packet";
    server.join();
    const Bytes big(1048577);
    EXPECT_NE(sessions_->SendSessionData(session, big.data(), static_cast<uint32_t>(big.size())),
              0);
}

TEST_F(SessionManagerTest, ServerThatStopsReadingEndsTheSessionOnceTheSendQueueIsFull) {
    RawPeer peer;
    std::thread server([&] { peer.Accept(); });  // and then never reads
    const uint16_t session = Create(LinkTo({peer.Port()}));
    ASSERT_EQ(NextClient()->type, SESSION_EVENT_CREATED);
    server.join();

    const Bytes packet(64 * 1024, 0x44);
    constexpr std::size_t kMostPackets = 1024;  // 64 MiB
    std::size_t taken = 0;
    // Stops at 1024 packets of 64 KiB (64 MiB) so a session that queues without limit fails
    // instead of growing forever.
    while (taken < kMostPackets &&
           sessions_->SendSessionData(session, packet.data(),
                                      static_cast<uint32_t>(packet.size())) == 0) {
        ++taken;
    }
    ASSERT_LT(taken, kMostPackets) << "the session queued without limit";
    // The queue's default limit of 8 MiB, and what the sockets' buffers took besides.
    constexpr std::size_t kLimit = 8 * 1048576;
    // The lower bound is 8388608 − 65536 bytes, at least 127 packets. The upper bound is 16 MiB,
    // at most 256 packets, which allows for what the socket buffers absorb.
    EXPECT_GE(taken * packet.size(), kLimit - packet.size());
    EXPECT_LE(taken * packet.size(), kLimit + 8 * 1048576);

    auto closed = NextClient();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->type, SESSION_EVENT_CLOSED);
    EXPECT_FALSE(NextClient(100ms)) << "one record for the end";
    EXPECT_NE(sessions_->SendSessionData(session, packet.data(), 1), 0);
}

TEST_F(SessionManagerTest, ClosedSessionReportsNothingMore) {
    RawPeer peer;
    std::thread server([&] {
        peer.Accept();
        while (peer.ReadPacket()) {
        }
    });
    const uint16_t session = Create(LinkTo({peer.Port()}));
    ASSERT_EQ(NextClient()->type, SESSION_EVENT_CREATED);
    sessions_->CloseSession(session);
    const std::size_t notices = client_.Notices();
    // After the join the peer has seen the close. The 50 ms that follow give a late notice time to
    // arrive before the count is compared.
    server.join();  // the peer saw the close
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(client_.Notices(), notices);
    EXPECT_EQ(sessions_->ReadSessionRecord(session), nullptr);
    const uint8_t byte = 0;
    EXPECT_NE(sessions_->SendSessionData(session, &byte, 1), 0);
}

TEST_F(SessionManagerTest, ListenerAcceptsRegisteredApplicationsOnly) {
    uint16_t port = 0;
    ASSERT_GE(network_->AddTcpListen("127.0.0.1", 0, &port), 0);
    ASSERT_NE(port, 0);
    RecordReader helper;
    const SessionNotify helperNotify = helper.Notify();
    ASSERT_GE(network_->RegisterApplication(2025, &helperNotify), 0);
    // An application id can be registered only once.
    EXPECT_LT(network_->RegisterApplication(2025, &helperNotify), 0);
    EXPECT_LT(network_->AddTcpListen("127.0.0.1", port, nullptr), 0) << "the port is taken";
    // Only loopback addresses are accepted for listening: a wildcard, a non-local address, an IPv6
    // wildcard and text that is no address are all refused.
    for (const char* address : {"0.0.0.0", "192.0.2.1", "::", "not an address"}) {
        EXPECT_LT(network_->AddTcpListen(address, 0, nullptr), 0) << "loopback only: " << address;
    }

    // An application nobody registered is refused.
    Create(LinkTo({port}), 99);
    // Application 99 was never registered, so the listener turns the connection away and the
    // client sees CREATE_FAIL.
    ASSERT_EQ(NextClient()->type, SESSION_EVENT_CREATE_FAIL);

    const uint16_t client = Create(LinkTo({port}), 2025);
    ASSERT_EQ(NextClient()->type, SESSION_EVENT_CREATED);
    // The accepting side is read through the network interface with the helper's reader, not
    // through the client's.
    auto accepted = helper.Next(network_.Get());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->type, SESSION_EVENT_ACCEPTED);
    EXPECT_EQ(accepted->appId, 2025);
    const uint16_t served = accepted->session;
    // Both ends live in the same manager but have different session ids.
    EXPECT_NE(served, client);

    const Bytes up = ToBytes("up"), down = ToBytes("down");
    ASSERT_EQ(sessions_->SendSessionData(client, up.data(), 2), 0);
    auto got = helper.Next(network_.Get());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, SESSION_EVENT_DATA);
    EXPECT_EQ(got->data, up);
    ASSERT_EQ(network_->SendSessionData(served, down.data(), 4), 0);
    auto back = NextClient();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, down);

    // Closing the served side ends the client's session with CLOSED.
    network_->CloseSession(served);
    EXPECT_EQ(NextClient()->type, SESSION_EVENT_CLOSED);
}

}  // namespace
