/*
 * Tests a KspConnection against a relay scripted by hand on a loopback RawPeer. The fixture
 * registers one StatusSink as both the status sink and a packet sink. Serve runs a relay script on
 * its own thread, and Connect dials that peer's port with fixed room, user and credential values.
 * Each test then checks four things: the status sequence the sink receives, what the client sent
 * during the handshake and join, media in both directions, and how refusals, failures, bad
 * arguments and Close end a session. TearDown detaches the sink, releases the connection and only
 * then joins the relay thread.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "KspConnection.h"
#include "kx/KXPtr.h"
#include "platform/net/MediaPacket.h"
#include "support/Inbox.h"
#include "support/RawPeer.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using platform::net::MediaPacket;
using platform::net::MediaPacketType;
using platform::net::MediaStatus;

constexpr const char* kCredential = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

// Each callback only pushes into an Inbox, so the test thread can wait for statuses and packets
// with a timeout instead of racing the connection.
class StatusSink final : public IKspConnectionSink, public framework::IKspPacketSink {
public:
    void OnKspStatus(int status) override { statuses.Push(status); }
    void OnKspPacket(const MediaPacket& packet) override {
        // The payload is copied into an owned vector, so a Received entry keeps its bytes no
        // matter what happens to the packet it was given.
        packets.Push({packet.type, packet.userId, {packet.payload.begin(), packet.payload.end()}});
    }
    void OnKspChannelStatus(int status) override { channelStatuses.Push(status); }

    struct Received {
        MediaPacketType type;
        uint32_t userId;
        std::vector<uint8_t> payload;
    };
    testsupport::Inbox<int> statuses;
    testsupport::Inbox<int> channelStatuses;
    testsupport::Inbox<Received> packets;
};

// EXPECT_TRUE is used because ASSERT_* cannot appear in a function that returns a value. On a
// decode failure the error text is logged and a default packet is returned.
MediaPacket Decode(const std::vector<uint8_t>& body) {
    MediaPacket packet;
    std::string error;
    EXPECT_TRUE(platform::net::DecodeMediaPacket(body, packet, error)) << error;
    return packet;
}

// Only the status is set, so the same helper builds both an acceptance (kAccepted) and a refusal
// (kBadCredential).
std::vector<uint8_t> JoinAnswer(MediaStatus status) {
    MediaPacket answer;
    answer.type = MediaPacketType::kJoinAnswer;
    answer.status = status;
    return platform::net::EncodeMediaPacket(answer);
}

class KspConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection = KXPtr<framework::KspConnection>::Attach(new framework::KspConnection());
        connection->SetSink(&sink);
        connection->AddPacketSink(&sink);
    }
    // The sink is detached before Reset, so no callback can reach it while the connection is
    // released.
    void TearDown() override {
        connection->SetSink(nullptr);
        connection->RemovePacketSink(&sink);
        connection.Reset();
        // The thread is joinable only when Serve was called and the test did not join it itself.
        // Destroying a joinable std::thread terminates the program, so it must be joined here.
        if (server.joinable())
            server.join();
    }

    // Plays the relay on `peer` in a thread of its own.
    void Serve(std::function<void()> relay) { server = std::thread(std::move(relay)); }
    int Connect(uint16_t port) {
        const std::string link = "tcp:127.0.0.1:" + std::to_string(port) + ";";
        return connection->Connect(link.c_str(), 30, 1001, 42, kCredential);
    }
    // The statuses the sink is told until `last`.
    std::vector<int> StatusesUntil(int last) {
        std::vector<int> seen;
        // Pop returns an empty optional after 10 s of silence, which ends the loop. The result
        // therefore holds everything up to and including `last`, or whatever came before the
        // timeout.
        while (auto status = sink.statuses.Pop(10s)) {
            seen.push_back(*status);
            if (*status == last)
                break;
        }
        return seen;
    }

    StatusSink sink;
    testsupport::RawPeer peer;
    std::thread server;
    KXPtr<framework::KspConnection> connection;
};

TEST_F(KspConnectionTest, JoinsTheRelayThenCarriesMediaUntilLost) {
    MediaPacket join;
    platform::net::HandshakeBytes hello{};
    testsupport::Inbox<std::vector<uint8_t>> fromClient;
    std::atomic<bool> lose{false};
    // The script accepts the hello with answer 0 and reads the join. It then accepts the join,
    // hands the client's next packet to the test and sends media from user 7. Finally it holds the
    // connection open until the test sets `lose`.
    Serve([&] {
        hello = peer.Accept(0);
        join = Decode(*peer.ReadPacket());
        peer.SendPacket(JoinAnswer(MediaStatus::kAccepted));
        fromClient.Push(*peer.ReadPacket());
        MediaPacket media;
        media.type = MediaPacketType::kMedia;
        media.userId = 7;
        media.mediaType = 1;
        const uint8_t payload[] = {9, 8, 7};
        media.payload = payload;
        peer.SendPacket(platform::net::EncodeMediaPacket(media));
        // The relay must not shut down before the test has checked both media directions, or Lost
        // could arrive early.
        while (!lose)
            std::this_thread::sleep_for(5ms);
        peer.Shutdown();
    });
    ASSERT_EQ(Connect(peer.Port()), 0);
    EXPECT_EQ(StatusesUntil(kKspStatusConnected),
              (std::vector<int>{kKspStatusConnecting, kKspStatusConnected}));
    EXPECT_EQ(connection->GetStatus(), kKspStatusConnected);
    // The hello carries the 30 passed to Connect and the direct session type.
    EXPECT_EQ(platform::net::DecodeHello(hello),
              (platform::net::Hello{30, static_cast<uint16_t>(kKspSessionDirect)}));
    EXPECT_EQ(join.type, MediaPacketType::kJoin);
    EXPECT_EQ(join.roomId, 1001u);
    EXPECT_EQ(join.userId, 42u);
    EXPECT_EQ(platform::net::MediaCredentialText(join.credential), kCredential);

    MediaPacket publish;
    publish.type = MediaPacketType::kPublish;
    publish.mediaType = 2;
    publish.mediaId = 3;
    publish.sequence = 5;
    const uint8_t frame[] = {1, 2, 3, 4};
    publish.payload = frame;
    ASSERT_TRUE(connection->SendMedia(publish));
    // This is the relay's second ReadPacket, so the first thing the client sends after joining
    // must be the publish.
    auto sent = fromClient.Pop(10s);
    ASSERT_TRUE(sent);
    const MediaPacket carried = Decode(*sent);
    EXPECT_EQ(carried.type, MediaPacketType::kPublish);
    EXPECT_EQ(carried.sequence, 5u);
    EXPECT_EQ(std::vector<uint8_t>(carried.payload.begin(), carried.payload.end()),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    auto received = sink.packets.Pop(10s);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->type, MediaPacketType::kMedia);
    EXPECT_EQ(received->userId, 7u);
    EXPECT_EQ(received->payload, (std::vector<uint8_t>{9, 8, 7}));

    // The relay's Shutdown is the only trigger here. After Connected, the sink must be told Lost
    // and nothing else.
    lose = true;
    EXPECT_EQ(StatusesUntil(kKspStatusLost), (std::vector<int>{kKspStatusLost}));
    EXPECT_EQ(connection->GetStatus(), kKspStatusLost);
    EXPECT_FALSE(connection->SendMedia(publish)) << "nothing is sent on a lost session";
}

// Each case pairs a relay script with the status it must end in. An explicit answer that refuses
// the hello or the join yields Refused, while a connection that closes before any answer yields
// Failed.
TEST_F(KspConnectionTest, RefusalsAndFailuresEndTheAttemptWithTheirStatus) {
    struct Case {
        const char* what;
        std::function<void(testsupport::RawPeer&)> relay;
        int status;
    };
    const Case cases[] = {
        {"hello refused", [](auto& p) { p.Accept(1); }, kKspStatusRefused},
        {"join refused",
         [](auto& p) {
             p.Accept(0);
             p.ReadPacket();
             p.SendPacket(JoinAnswer(MediaStatus::kBadCredential));
             p.ReadPacket();  // until the client closes
         },
         kKspStatusRefused},
        {"closed before the answer", [](auto& p) { p.AcceptWithoutAnswer(); }, kKspStatusFailed},
        {"closed before the join's answer",
         [](auto& p) {
             p.Accept(0);
             p.ReadPacket();
             p.Shutdown();
         },
         kKspStatusFailed},
    };
    for (const Case& c : cases) {
        // A fresh RawPeer for each case gives each script its own port, while the one connection
        // object is reused. Close at the end of each pass makes it ready for the next Connect.
        testsupport::RawPeer relay;
        std::thread thread([&] { c.relay(relay); });
        const std::string link = "tcp:127.0.0.1:" + std::to_string(relay.Port()) + ";";
        ASSERT_EQ(connection->Connect(link.c_str(), 30, 1001, 42, kCredential), 0) << c.what;
        EXPECT_EQ(StatusesUntil(c.status), (std::vector<int>{kKspStatusConnecting, c.status}))
            << c.what;
        EXPECT_EQ(connection->GetStatus(), c.status) << c.what;
        thread.join();
        connection->Close();
    }
    // Nothing listens on this port, yet Connect still returns 0; the failure is reported only as a
    // Failed status.
    ASSERT_EQ(Connect(testsupport::FreeLoopbackPort()), 0);
    EXPECT_EQ(StatusesUntil(kKspStatusFailed),
              (std::vector<int>{kKspStatusConnecting, kKspStatusFailed}))
        << "nothing listens";
}

// Each bad argument gets a negative return at once: a null link or credential, an empty link, a
// udp scheme, or a credential that is not a GUID. The status stays Idle, the session type stays
// Direct, and the sink hears nothing within 100 ms.
TEST_F(KspConnectionTest, UnusableArgumentsAreRefusedAtOnce) {
    EXPECT_LT(connection->Connect(nullptr, 30, 1, 2, kCredential), 0);
    EXPECT_LT(connection->Connect("tcp:127.0.0.1:1;", 30, 1, 2, nullptr), 0);
    EXPECT_LT(connection->Connect("", 30, 1, 2, kCredential), 0);
    EXPECT_LT(connection->Connect("udp:127.0.0.1:1;", 30, 1, 2, kCredential), 0);
    EXPECT_LT(connection->Connect("tcp:127.0.0.1:1;", 30, 1, 2, "not a guid"), 0);
    EXPECT_EQ(connection->GetStatus(), kKspStatusIdle);
    EXPECT_EQ(connection->GetSessionType(), kKspSessionDirect);
    EXPECT_FALSE(sink.statuses.Pop(100ms));
}

TEST_F(KspConnectionTest, CloseEndsTheSessionWithoutAnotherStatus) {
    std::atomic<bool> done{false};
    // The relay joins the client, then reads until the read fails. Only the client's Close can end
    // that read, and `done` records that it did.
    Serve([&] {
        peer.Accept(0);
        peer.ReadPacket();
        peer.SendPacket(JoinAnswer(MediaStatus::kAccepted));
        // The client's close ends the read.
        while (peer.ReadPacket()) {
        }
        done = true;
    });
    ASSERT_EQ(Connect(peer.Port()), 0);
    StatusesUntil(kKspStatusConnected);
    // Close reports 0 and sets Idle synchronously, before the relay thread has necessarily
    // finished.
    EXPECT_EQ(connection->Close(), 0);
    EXPECT_EQ(connection->GetStatus(), kKspStatusIdle);
    // Joining here leaves the thread unjoinable, so TearDown skips it.
    server.join();
    EXPECT_TRUE(done);
    // The 200 ms wait shows that closing on purpose is not reported as Lost.
    EXPECT_FALSE(sink.statuses.Pop(200ms)) << "no lost after a close";
}

}  // namespace
