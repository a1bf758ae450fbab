// kxserver's media relay driven over the real transport by raw clients, with credentials from
// real meeting logins.
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

#include "KxServerFixture.h"
#include "MediaRelay.h"
#include "platform/net/MediaPacket.h"
#include "support/TraceCapture.h"

namespace kxserver::test {
namespace {

using platform::net::kMediaAudio;
using platform::net::kMediaKeyFrame;
using platform::net::kMediaScreen;
using platform::net::kMediaVideo;
using platform::net::MediaCredential;
using platform::net::MediaPacket;
using platform::net::MediaPacketType;
using platform::net::MediaStatus;
using platform::net::MediaStreamStats;

// Application ids of the media relay and the screen-sharing relay. 30 matches the AppID that the
// login answer gives for AVServer.
constexpr uint16_t kRelayApp = 30;
constexpr uint16_t kScreenApp = 31;
// In this deployment, room 1001 has audio and video, while 1002 has video and a configured
// VNCServer element.
constexpr int kMediaRoom = 1001;
constexpr int kOtherRoom = 1002;

// A decoded packet that keeps the body its payload points into.
struct Received {
    // Moving a std::vector keeps its buffer, so a moved Received still has a valid payload. A copy
    // of `body` would leave `packet.payload` pointing into the original.
    std::vector<uint8_t> body;
    MediaPacket packet;
};

// Which relay a session goes to; a session of the screen-sharing relay shows the meeting
// login's screen credential, one of the media relay its media credential.
struct RelayUse {
    uint16_t app = kRelayApp;
    bool screen = false;
};
// The two relays a session can use, each paired with the credential it accepts.
constexpr RelayUse kMediaRelay{kRelayApp, false};
constexpr RelayUse kScreenRelay{kScreenApp, true};

// A media session written by hand: the hello for a relay, then media packets.
class MediaClient {
public:
    // `smallWindow` is passed on to RawClient::Open; the slow-subscriber test sets it for the
    // member that does not read. A failed Open is recorded as a test failure, and construction
    // goes on.
    explicit MediaClient(uint16_t port, bool smallWindow = false, uint16_t app = kRelayApp) {
        EXPECT_EQ(raw_.Open(port, app, smallWindow), 0);
    }

    // Encodes and sends one packet. A failed send is recorded as a test failure, not thrown.
    void Send(const MediaPacket& packet) {
        EXPECT_TRUE(raw_.SendPacket(platform::net::EncodeMediaPacket(packet)));
    }
    // Sends the join, then waits for its answer while skipping anything else. With no answer it
    // returns 0xFFFF cast to MediaStatus, which then shows in the failing comparison.
    MediaStatus Join(uint32_t room, uint32_t user, const MediaCredential& credential) {
        MediaPacket join = Of(MediaPacketType::kJoin);
        join.roomId = room;
        join.userId = user;
        join.credential = credential;
        Send(join);
        const std::optional<Received> answer = WaitFor(MediaPacketType::kJoinAnswer);
        return answer ? answer->packet.status : static_cast<MediaStatus>(0xFFFF);
    }
    // Publishes one packet whose timestamp is sequence×20 (sequence 3 gives 60). Every one of the
    // `size` payload bytes is the sequence's low byte. The local payload only has to outlive Send,
    // which encodes it at once.
    void Publish(uint8_t type, uint8_t id, uint32_t sequence, bool keyFrame = false,
                 std::size_t size = 80) {
        MediaPacket media = Of(MediaPacketType::kPublish);
        media.mediaType = type;
        media.mediaId = id;
        media.flags = keyFrame ? kMediaKeyFrame : 0;
        media.sequence = sequence;
        media.timestamp = sequence * 20;
        const std::vector<uint8_t> payload(size, static_cast<uint8_t>(sequence));
        media.payload = payload;
        Send(media);
    }
    // Builds a request about one user's stream. The tests use it for subscribe, unsubscribe,
    // unpublish and pause, and set `pause` only with kPause.
    void Ask(MediaPacketType type, uint32_t user, uint8_t mediaType, uint8_t mediaId,
             bool pause = false) {
        MediaPacket request = Of(type);
        request.userId = user;
        request.mediaType = mediaType;
        request.mediaId = mediaId;
        request.pause = pause;
        Send(request);
    }

    // Reads one body and decodes it into the Received that owns it, so the payload points into
    // `received.body`. A decode error is reported, but the packet is still returned; nothing is
    // returned when nothing arrives within `wait`.
    std::optional<Received> Next(std::chrono::milliseconds wait = RawClient::kWait) {
        std::optional<std::vector<uint8_t>> body = raw_.NextPacket(wait);
        if (!body) {
            return std::nullopt;
        }
        Received received{std::move(*body), {}};
        std::string error;
        EXPECT_TRUE(platform::net::DecodeMediaPacket(received.body, received.packet, error))
            << error;
        return received;
    }
    // The next packet of `type`; those before it are dropped.
    std::optional<Received> WaitFor(MediaPacketType type) {
        // Stops at the first packet of `type`, or at a timeout, which gives an empty result.
        for (;;) {
            std::optional<Received> next = Next();
            if (!next || next->packet.type == type) {
                return next;
            }
        }
    }
    // What came before the answer to a stats request sent now, and the answer.
    std::vector<MediaPacket> UntilStats(std::vector<MediaStreamStats>* stats = nullptr) {
        // The tests use the stats answer as a barrier. It comes after the relay has handled this
        // session's earlier packets, so whatever they caused here is among the collected packets.
        Send(Of(MediaPacketType::kStatsRequest));
        std::vector<MediaPacket> before;
        for (;;) {
            std::optional<Received> next = Next();
            if (!next) {
                ADD_FAILURE() << "no stats answer";
                return before;
            }
            if (next->packet.type == MediaPacketType::kStatsAnswer) {
                if (stats) {
                    *stats = next->packet.stats;
                }
                return before;
            }
            // The payload points into `next`'s body, which is freed at the end of this iteration,
            // so it is cleared before the packet is kept.
            next->packet.payload = {};
            before.push_back(next->packet);
        }
    }
    // Subscribes to a user's microphone and first camera (media id 0), or other pictures of
    // media id 0, once the relay has it.
    void SubscribeToCamera(uint32_t user, uint8_t pictures = kMediaVideo) {
        Ask(MediaPacketType::kSubscribe, user, kMediaAudio, 0);
        Ask(MediaPacketType::kSubscribe, user, pictures, 0);
        // Waits for the stats answer so that both subscriptions are in place before the caller
        // publishes.
        UntilStats();
    }
    bool WaitClosed() { return raw_.WaitClosed(); }

    // A packet with only its type set; every other field keeps MediaPacket's defaults.
    static MediaPacket Of(MediaPacketType type) {
        MediaPacket packet;
        packet.type = type;
        return packet;
    }

private:
    RawClient raw_;
};

// Counts the packets of one type, for example the kMedia packets among what UntilStats collected.
int CountType(const std::vector<MediaPacket>& packets, MediaPacketType type) {
    return static_cast<int>(std::count_if(packets.begin(), packets.end(),
                                          [type](const MediaPacket& p) { return p.type == type; }));
}

// Returns the first entry with the given kind and media type, or null when there is none.
const MediaStreamStats* StatsOf(const std::vector<MediaStreamStats>& stats,
                                MediaStreamStats::Kind kind, uint8_t mediaType) {
    for (const MediaStreamStats& s : stats) {
        if (s.kind == kind && s.mediaType == mediaType) {
            return &s;
        }
    }
    return nullptr;
}

// Fixture with its own deployment. Members enter a room through the meeting server, then join a
// relay with the credential their login answer gave.
class MediaRelayTest : public KxServerFixture {
protected:
    // What a login answer's element says of a relay.
    struct RelayLink {
        int appId = 0;
        int checkCode = -1;
        std::string addr;
        std::string guid;
        MediaCredential credential{};
    };
    // A member of a room with the media relay ("AVServer") and the screen-sharing relay
    // ("VNCServer") its login answer named.
    struct MediaMember {
        Member member;
        uint32_t room = 0;
        int appId = 0;
        std::string addr;
        std::string guid;
        MediaCredential credential{};
        RelayLink screen;  // application id 0 when the answer named none
    };
    // Picks the screen credential for the screen relay and the media credential otherwise; a relay
    // refuses the other one.
    static const MediaCredential& CredentialFor(const MediaMember& m, RelayUse relay) {
        return relay.screen ? m.screen.credential : m.credential;
    }

    // Reads one relay element. A Guid that does not parse leaves a default credential, so the
    // later checks fail instead of this read.
    static RelayLink ReadLink(const TiXmlElement& server) {
        RelayLink link;
        link.appId = Int(server, "AppID");
        link.checkCode = Int(server, "CheckCode");
        link.addr = Text(server, "Addr");
        link.guid = Text(server, "Guid");
        link.credential =
            platform::net::ParseMediaCredential(link.guid).value_or(MediaCredential{});
        return link;
    }

    // Room 1003 has audio disabled and no video, which lets the tests check the case of no
    // AVServer. Only 1002 configures a VNCServer, whose address and check code the login keeps.
    // The chair account's chairman role is what kicking and closing need.
    const char* DeploymentText() const override {
        return R"({
  "accounts": [{"user": "chair", "password": "pw-chair", "role": "chairman"}],
  "rooms": [
    {"id": 1001, "name": "Media room", "anonymous": true,
     "config": {"EnableAudio": 1, "EnableVideo": 1}},
    {"id": 1002, "name": "Other room", "anonymous": true, "config": {"EnableVideo": 1},
     "servers": {"VNCServer": {"appId": 77, "checkCode": 5, "addr": "tcp:screens.example:2000;",
                               "guid": "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}}},
    {"id": 1003, "name": "Quiet room", "anonymous": true, "config": {"EnableAudio": 0}}
  ]
})";
    }

    // A whole anonymous join that keeps what the login answer says of the media relay.
    MediaMember Enter(const std::string& name, int room, const char* password = nullptr) {
        // Knocks, expects a successful login answer and copies both relay elements. Without an
        // answer, it records a failure and returns the member with no relays.
        MediaMember m;
        m.room = static_cast<uint32_t>(room);
        m.member = Knock(name, password, room);
        auto login = m.member.meeting->WaitFor(6601);
        EXPECT_TRUE(login && Int(*login, "Result") == 0);
        if (!login) {
            return m;
        }
        if (const TiXmlElement* av = login->FirstChildElement("AVServer")) {
            const RelayLink link = ReadLink(*av);
            m.appId = link.appId;
            m.addr = link.addr;
            m.guid = link.guid;
            m.credential = link.credential;
        }
        if (const TiXmlElement* vnc = login->FirstChildElement("VNCServer")) {
            m.screen = ReadLink(*vnc);
        }
        // Reads through 6641, the last message that follows a login answer, before sending 6517 on
        // the meeting session.
        IdsUntil(*m.member.meeting, 6641);
        m.member.meeting->Send("<cmd id=\"6517\" />");
        return m;
    }

    // A member of `room` whose session on a relay has joined.
    std::unique_ptr<MediaClient> Joined(const MediaMember& m, bool smallWindow = false,
                                        RelayUse relay = kMediaRelay) {
        // Opens a new relay session on each call. The join status is checked here, so callers get
        // a joined client.
        auto client = std::make_unique<MediaClient>(port_, smallWindow, relay.app);
        EXPECT_EQ(client->Join(m.room, m.member.userId, CredentialFor(m, relay)),
                  MediaStatus::kAccepted);
        return client;
    }

    // A member whose media session has joined.
    struct Present : MediaMember {
        std::unique_ptr<MediaClient> media;
        uint32_t Id() const { return static_cast<uint32_t>(member.userId); }
    };
    Present Arrive(const std::string& name, int room, bool smallWindow = false,
                   const char* password = nullptr, RelayUse relay = kMediaRelay) {
        // Enter fills the MediaMember base before Joined reads its room and credential from it.
        Present p{Enter(name, room, password), nullptr};
        p.media = Joined(p, smallWindow, relay);
        return p;
    }
};

// Pictures, a camera's or a shared screen's, on either relay: they reach a subscriber from a key
// frame on, and one that falls behind loses them up to the next key frame.
struct PictureCase {
    const char* name;
    RelayUse relay;
    uint8_t type;
};

// Runs each picture test on one pairing of relay and media type, with every member in room 1001 on
// that relay.
class RelayPicturesTest : public MediaRelayTest, public ::testing::WithParamInterface<PictureCase> {
protected:
    Present ArriveOnRelay(const std::string& name, bool smallWindow = false) {
        return Arrive(name, kMediaRoom, smallWindow, nullptr, GetParam().relay);
    }
};

// PictureCase::name becomes the test-name suffix, for example .../ScreenOnTheScreenRelay.
INSTANTIATE_TEST_SUITE_P(
    CamerasAndScreens, RelayPicturesTest,
    ::testing::Values(PictureCase{"CameraOnTheMediaRelay", kMediaRelay, kMediaVideo},
                      PictureCase{"ScreenOnTheMediaRelay", kMediaRelay, kMediaScreen},
                      PictureCase{"ScreenOnTheScreenRelay", kScreenRelay, kMediaScreen}),
    [](const auto& test) { return std::string(test.param.name); });

// Two logins get different credentials, and the relay address is this server's port with a
// trailing semicolon.
TEST_F(MediaRelayTest, LoginAnswerNamesTheRelayWithAFreshCredentialAndTheJoinTakesIt) {
    testsupport::TraceCapture traces;
    MediaMember alice = Enter("alice", kMediaRoom);
    MediaMember bob = Enter("bob", kMediaRoom);
    EXPECT_EQ(alice.appId, kRelayApp);
    EXPECT_EQ(alice.addr, "tcp:127.0.0.1:" + std::to_string(port_) + ";");
    ASSERT_TRUE(platform::net::ParseMediaCredential(alice.guid)) << alice.guid;
    EXPECT_NE(alice.credential, bob.credential);
    EXPECT_NE(alice.credential, MediaCredential{});

    MediaClient media(port_);
    EXPECT_EQ(media.Join(kMediaRoom, alice.member.userId, alice.credential),
              MediaStatus::kAccepted);
    // The answer is traced, its credential is not.
    EXPECT_FALSE(traces.Matching("<AVServer>").empty());
    // substr(1, 36) takes the 36 characters inside the Guid's braces, so the credential text is
    // searched without them.
    EXPECT_TRUE(traces.Matching(alice.guid.substr(1, 36)).empty());

    // A room without audio or video names no relay.
    RawClient front;
    // Carol logs in anonymously, with no password, to room 1003.
    ASSERT_EQ(FrontLogin(front, "carol", nullptr), 0);
    auto seat = Seat(front, 1003);
    ASSERT_TRUE(seat);
    auto meeting = MeetingLogin(*seat, "carol");
    auto login = meeting->WaitFor(6601);
    ASSERT_TRUE(login);
    EXPECT_EQ(Int(*login, "Result"), 0);
    EXPECT_FALSE(login->FirstChildElement("AVServer"));
}

// Each relay takes only its own credential of the meeting login, for its user in that room.
TEST_F(MediaRelayTest, JoinIsRefusedAndTheSessionClosedUnlessItsUserIsInTheRoomWithItsCredential) {
    // Every refused join must also close its session.
    MediaMember alice = Enter("alice", kMediaRoom);
    MediaMember bob = Enter("bob", kMediaRoom);
    MediaMember dave = Enter("dave", kOtherRoom);
    MediaCredential wrong = alice.credential;
    // Flipping one bit of byte 15 gives a credential that differs from Alice's by a single bit.
    wrong[15] ^= 0x01;
    const uint32_t aliceId = static_cast<uint32_t>(alice.member.userId);
    const uint32_t daveId = static_cast<uint32_t>(dave.member.userId);
    struct Case {
        const char* what;
        uint16_t app;
        uint32_t room;
        uint32_t user;
        MediaCredential credential;
        MediaStatus status;
    };
    // The cases show how refusals are told apart. A room that does not exist gives kUnknownRoom,
    // and a credential not issued to the named user for that relay gives kBadCredential. A valid
    // credential naming a room the user is not in gives kNotInRoom.
    const std::vector<Case> cases = {
        {"a wrong credential", kRelayApp, kMediaRoom, aliceId, wrong, MediaStatus::kBadCredential},
        {"the credential of another user", kRelayApp, kMediaRoom, aliceId, dave.credential,
         MediaStatus::kBadCredential},
        {"a user of another room", kRelayApp, kMediaRoom, daveId, dave.credential,
         MediaStatus::kNotInRoom},
        {"a room nobody is in", kRelayApp, 1003, aliceId, alice.credential,
         MediaStatus::kNotInRoom},
        {"a room that does not exist", kRelayApp, 4242, aliceId, alice.credential,
         MediaStatus::kUnknownRoom},
        {"the screen credential on the media relay", kRelayApp, kMediaRoom, aliceId,
         alice.screen.credential, MediaStatus::kBadCredential},
        {"the media credential on the screen relay", kScreenApp, kMediaRoom, aliceId,
         alice.credential, MediaStatus::kBadCredential},
        {"another user's id with one's own screen credential", kScreenApp, kMediaRoom,
         static_cast<uint32_t>(bob.member.userId), alice.screen.credential,
         MediaStatus::kBadCredential},
        {"a user of another room on the screen relay", kScreenApp, kMediaRoom, daveId,
         dave.screen.credential, MediaStatus::kNotInRoom},
        {"one's room named wrongly on the screen relay", kScreenApp, kOtherRoom, aliceId,
         alice.screen.credential, MediaStatus::kNotInRoom},
        {"a room that does not exist on the screen relay", kScreenApp, 4242, aliceId,
         alice.screen.credential, MediaStatus::kUnknownRoom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a fresh session, because each refusal also closes it.
        MediaClient media(port_, false, c.app);
        EXPECT_EQ(media.Join(c.room, c.user, c.credential), c.status);
        EXPECT_TRUE(media.WaitClosed());
    }
    // The screen relay takes its own credential of the same login.
    MediaClient screen(port_, false, kScreenApp);
    EXPECT_EQ(screen.Join(kMediaRoom, aliceId, alice.screen.credential), MediaStatus::kAccepted);

    // A second join on a joined session is refused too, and ends it.
    MediaClient twice(port_);
    ASSERT_EQ(twice.Join(kMediaRoom, aliceId, alice.credential), MediaStatus::kAccepted);
    EXPECT_EQ(twice.Join(kMediaRoom, aliceId, alice.credential), MediaStatus::kAlreadyJoined);
    EXPECT_TRUE(twice.WaitClosed());

    // Before a join nothing is taken: the session ends.
    MediaClient early(port_);
    // Publishing before a join closes the session without any answer.
    early.Publish(kMediaAudio, 0, 1);
    EXPECT_TRUE(early.WaitClosed());
}

// Every room's login answer names the screen relay with id 31, check code 0 and the media relay's
// address. Its credential is distinct from both the media credential and other users' credentials.
TEST_F(MediaRelayTest, LoginAnswerNamesTheScreenRelayInEveryRoomWithACredentialOfItsOwn) {
    testsupport::TraceCapture traces;
    MediaMember alice = Enter("alice", kMediaRoom);
    MediaMember bob = Enter("bob", kMediaRoom);
    EXPECT_EQ(alice.screen.appId, kScreenApp);
    EXPECT_EQ(alice.screen.checkCode, 0);
    EXPECT_EQ(alice.screen.addr, alice.addr);
    ASSERT_TRUE(platform::net::ParseMediaCredential(alice.screen.guid)) << alice.screen.guid;
    EXPECT_NE(alice.screen.credential, MediaCredential{});
    EXPECT_NE(alice.screen.credential, alice.credential);
    EXPECT_NE(alice.screen.credential, bob.screen.credential);
    // kxserver's traces show the element, never the credential.
    EXPECT_FALSE(traces.Matching("<VNCServer>").empty());
    EXPECT_TRUE(traces.Matching(alice.screen.guid.substr(1, 36)).empty());

    // Screens are shared in a room without audio or video too.
    MediaMember carol = Enter("carol", 1003);
    EXPECT_EQ(carol.appId, 0);  // no AVServer
    EXPECT_EQ(carol.screen.appId, kScreenApp);
    EXPECT_EQ(carol.screen.addr, "tcp:127.0.0.1:" + std::to_string(port_) + ";");

    // A deployment that configures the element keeps its address and check code; the id and
    // the credential are the relay's.
    MediaMember dave = Enter("dave", kOtherRoom);
    EXPECT_EQ(dave.screen.appId, kScreenApp);
    EXPECT_EQ(dave.screen.checkCode, 5);
    EXPECT_EQ(dave.screen.addr, "tcp:screens.example:2000;");
    EXPECT_NE(dave.screen.credential, MediaCredential{});
    // The configured Guid is not passed on; the relay issues its own.
    EXPECT_NE(dave.screen.guid, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    MediaClient screen(port_, false, kScreenApp);
    EXPECT_EQ(screen.Join(kOtherRoom, dave.member.userId, dave.screen.credential),
              MediaStatus::kAccepted);
}

// The screen-sharing relay's sessions end with their users' place in the room, as the media
// relay's do, and leave the other relay's sessions alone.
TEST_F(MediaRelayTest, LeavingKickedAndClosedRoomsEndScreenSessions) {
    // The chair, Alice and Bob share screens on the screen relay. Bob also joins the media relay,
    // so the kick can be seen to close both of his sessions.
    Present chair = Arrive("chair", kMediaRoom, false, "pw-chair", kScreenRelay);
    Present alice = Arrive("alice", kMediaRoom, false, nullptr, kScreenRelay);
    Present bob = Arrive("bob", kMediaRoom, false, nullptr, kScreenRelay);
    std::unique_ptr<MediaClient> bobMedia = Joined(bob);
    const uint32_t aliceId = alice.Id();
    bob.media->Ask(MediaPacketType::kSubscribe, aliceId, kMediaScreen, 0);
    bob.media->UntilStats();
    // A key frame of 1000 bytes, since pictures reach a subscriber only from a key frame on.
    alice.media->Publish(kMediaScreen, 0, 1, true, 1000);
    ASSERT_TRUE(bob.media->WaitFor(MediaPacketType::kMedia));

    // A bare leave ends Alice's screen session and her stream, and Bob gets kStreamEnded for it.
    // Afterwards her screen credential gives kNotInRoom.
    alice.member.meeting->Send("<cmd id=\"6505\" />");
    EXPECT_TRUE(alice.media->WaitClosed());
    std::optional<Received> ended = bob.media->WaitFor(MediaPacketType::kStreamEnded);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->packet.userId, aliceId);
    EXPECT_EQ(ended->packet.mediaType, kMediaScreen);
    MediaClient again(port_, false, kScreenApp);
    EXPECT_EQ(again.Join(kMediaRoom, aliceId, alice.screen.credential), MediaStatus::kNotInRoom);

    chair.member.meeting->Send("<cmd id=\"6506\"><UserID val=\"" + std::to_string(bob.Id()) +
                               "\" /></cmd>");
    EXPECT_TRUE(bob.media->WaitClosed());
    EXPECT_TRUE(bobMedia->WaitClosed());
    // UntilStats fails the test if the session closed before its answer, so this shows the chair
    // survived Bob's kick.
    chair.media->UntilStats();  // still in
    // Reason 0 closes the room as well.
    chair.member.meeting->Send("<cmd id=\"6507\"><Reason val=\"0\" /></cmd>");
    EXPECT_TRUE(chair.media->WaitClosed());
}

// Forwarded media names the user of the publishing session. A client that sends a packet of the
// forwarded type is disconnected.
TEST_F(MediaRelayTest, ForwardedMediaCarriesThePublisherOfTheSessionNeverAClaimedOne) {
    Present alice = Arrive("alice", kMediaRoom);
    Present bob = Arrive("bob", kMediaRoom);
    Present carol = Arrive("carol", kMediaRoom);
    bob.media->Ask(MediaPacketType::kSubscribe, alice.member.userId, kMediaAudio, 0);
    bob.media->UntilStats();  // the subscription is in place

    // Carol publishes on the media id Bob takes from Alice: it is Carol's stream, not Alice's.
    carol.media->Publish(kMediaAudio, 0, 7);
    alice.media->Publish(kMediaAudio, 0, 8);
    // Bob's first kMedia must be Alice's sequence 8. Carol's packet 7 on the same media id was not
    // forwarded to him.
    std::optional<Received> got = bob.media->WaitFor(MediaPacketType::kMedia);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->packet.userId, alice.Id());
    EXPECT_EQ(got->packet.sequence, 8u);
    EXPECT_EQ(got->packet.payload.size(), 80u);

    // A forwarded packet written by a client is not taken: its session ends, nothing reaches Bob.
    MediaPacket forged = MediaClient::Of(MediaPacketType::kMedia);
    forged.userId = alice.Id();
    forged.mediaType = kMediaAudio;
    // The forged packet claims Alice as sender and uses the type that only the relay sends.
    carol.media->Send(forged);
    EXPECT_TRUE(carol.media->WaitClosed());
    // Nothing forwarded to Bob before the stats answer may be media.
    EXPECT_EQ(CountType(bob.media->UntilStats(), MediaPacketType::kMedia), 0);
}

// Subscribing across rooms, to one's own stream, or to an unknown user is each answered with
// kRefused, and no media follows.
TEST_F(MediaRelayTest, SubscriptionsOutsideOnesRoomOrToOnesOwnStreamsAreRefusedAndGetNothing) {
    Present alice = Arrive("alice", kMediaRoom);
    Present dave = Arrive("dave", kOtherRoom);

    dave.media->Ask(MediaPacketType::kSubscribe, alice.member.userId, kMediaAudio, 0);
    alice.media->Ask(MediaPacketType::kSubscribe, alice.member.userId, kMediaAudio, 0);
    // 1 << 30 (1,073,741,824) is no user in the room, and it is refused like a user of another
    // room.
    alice.media->Ask(MediaPacketType::kSubscribe, 1u << 30, kMediaAudio, 0);
    alice.media->Publish(kMediaAudio, 0, 1);

    // Exactly one packet arrives: the refusal, naming the user that was asked for. Alice's audio
    // is not forwarded to Dave.
    std::vector<MediaPacket> toDave = dave.media->UntilStats();
    ASSERT_EQ(toDave.size(), 1u);
    EXPECT_EQ(toDave[0].type, MediaPacketType::kRefused);
    EXPECT_EQ(toDave[0].request, MediaPacketType::kSubscribe);
    EXPECT_EQ(toDave[0].status, MediaStatus::kNotInRoom);
    EXPECT_EQ(toDave[0].userId, alice.Id());

    std::vector<MediaPacket> toAlice = alice.media->UntilStats();
    // Alice's refusals come back in request order, and her own publish produces nothing for her.
    ASSERT_EQ(toAlice.size(), 2u);
    EXPECT_EQ(toAlice[0].status, MediaStatus::kOwnStream);
    EXPECT_EQ(toAlice[1].status, MediaStatus::kNotInRoom);
    // Checked again after more time, in case media reaches Dave late.
    EXPECT_EQ(CountType(dave.media->UntilStats(), MediaPacketType::kMedia), 0);
}

TEST_F(MediaRelayTest, CapsOnStreamsAndSubscriptionsRefuseTheOneBeyond) {
    Present alice = Arrive("alice", kMediaRoom);
    Present bob = Arrive("bob", kMediaRoom);
    // Publishes cap+1 audio streams with ids 0 to cap. Only the last, whose media id equals the
    // cap, is refused.
    for (std::size_t id = 0; id <= kMaxStreamsPerPublisher; ++id) {
        alice.media->Publish(kMediaAudio, static_cast<uint8_t>(id), 1);
    }
    alice.media->Publish(kMediaScreen + 1, 0, 1);  // no such media type
    std::vector<MediaPacket> toAlice = alice.media->UntilStats();
    ASSERT_EQ(toAlice.size(), 2u);
    EXPECT_EQ(toAlice[0].status, MediaStatus::kTooManyStreams);
    EXPECT_EQ(toAlice[0].mediaId, kMaxStreamsPerPublisher);
    EXPECT_EQ(toAlice[1].status, MediaStatus::kBadMediaType);

    // Asks for cap+1 subscriptions on distinct (type, id) pairs. Media ids are uint8_t, so from
    // 256 on they wrap and the type switches to video; id 256 becomes video with media id 0.
    for (std::size_t id = 0; id <= kMaxSubscriptions; ++id) {
        bob.media->Ask(MediaPacketType::kSubscribe, alice.member.userId,
                       id < 256 ? kMediaAudio : kMediaVideo, static_cast<uint8_t>(id));
    }
    std::vector<MediaStreamStats> stats;
    std::vector<MediaPacket> toBob = bob.media->UntilStats(&stats);
    ASSERT_EQ(toBob.size(), 1u);
    EXPECT_EQ(toBob[0].status, MediaStatus::kTooManySubscriptions);
    // Bob publishes nothing, so the stats answer has one entry per accepted subscription; the
    // refused one adds none.
    EXPECT_EQ(stats.size(), kMaxSubscriptions);
}

// Subscribing to pictures asks the publisher for a key frame. The subscriber then gets pictures
// only from that key frame on.
TEST_P(RelayPicturesTest, ASubscriberStartsAtAKeyFrameItsPublisherIsAskedFor) {
    const uint8_t pictures = GetParam().type;
    Present alice = ArriveOnRelay("alice");
    Present bob = ArriveOnRelay("bob");
    alice.media->Publish(pictures, 0, 1, true, 4000);
    alice.media->Publish(pictures, 0, 2, false, 3000);
    // The stats answer makes sure the relay holds the stream (key frame 1, delta 2) before Bob
    // subscribes.
    alice.media->UntilStats();  // the stream is there

    bob.media->Ask(MediaPacketType::kSubscribe, alice.member.userId, pictures, 0);
    // The publisher's very next packet must be the key-frame request for the subscribed stream.
    std::optional<Received> request = alice.media->Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->packet.type, MediaPacketType::kKeyFrameRequest);
    EXPECT_EQ(request->packet.mediaType, pictures);
    EXPECT_EQ(request->packet.mediaId, 0);

    // Frames between the arrival and the key frame could not be decoded: they are held back.
    alice.media->Publish(pictures, 0, 3, false, 3000);
    alice.media->Publish(pictures, 0, 4, true, 4000);
    alice.media->Publish(pictures, 0, 5, false, 3000);
    // Waiting on Alice's stats first means the relay has taken frames 3 to 5 before Bob's request.
    // Bob gets only 4 and 5: 3 came before any key frame after his subscription, and 1 and 2 came
    // before the subscription.
    alice.media->UntilStats();
    std::vector<uint32_t> sequences;
    for (const MediaPacket& p : bob.media->UntilStats()) {
        sequences.push_back(p.sequence);
    }
    EXPECT_EQ(sequences, (std::vector<uint32_t>{4, 5}));
}

TEST_P(RelayPicturesTest, PauseStopsTheFlowAndResumeBringsItBackFromAKeyFrame) {
    const uint8_t pictures = GetParam().type;
    Present alice = ArriveOnRelay("alice");
    Present bob = ArriveOnRelay("bob");
    const uint32_t aliceId = alice.Id();
    // Media id 1 for pictures, so that stream differs from the audio's id 0.
    bob.media->Ask(MediaPacketType::kSubscribe, aliceId, pictures, 1);
    bob.media->Ask(MediaPacketType::kSubscribe, aliceId, kMediaAudio, 0);
    bob.media->UntilStats();
    alice.media->Publish(pictures, 1, 1, true, 2000);
    alice.media->Publish(kMediaAudio, 0, 1);
    alice.media->UntilStats();  // the relay has taken them (and handed them on)
    // One picture and one audio packet reached Bob.
    EXPECT_EQ(bob.media->UntilStats().size(), 2u);

    bob.media->Ask(MediaPacketType::kPause, aliceId, pictures, 1, true);
    bob.media->Ask(MediaPacketType::kPause, aliceId, kMediaAudio, 0, true);
    bob.media->UntilStats();
    alice.media->Publish(pictures, 1, 2, true, 2000);
    alice.media->Publish(kMediaAudio, 0, 2);
    alice.media->UntilStats();
    // With both streams paused, nothing reaches Bob, although Alice published.
    EXPECT_TRUE(bob.media->UntilStats().empty());

    bob.media->Ask(MediaPacketType::kPause, aliceId, pictures, 1, false);
    bob.media->Ask(MediaPacketType::kPause, aliceId, kMediaAudio, 0, false);
    bob.media->UntilStats();
    std::vector<MediaPacket> toAlice = alice.media->UntilStats();
    // Resuming the pictures asks Alice for exactly one key frame; resuming the audio asks for
    // none.
    ASSERT_EQ(CountType(toAlice, MediaPacketType::kKeyFrameRequest), 1);
    alice.media->Publish(pictures, 1, 3, false, 2000);  // not a key frame: held back
    alice.media->Publish(pictures, 1, 4, true, 2000);
    alice.media->Publish(kMediaAudio, 0, 3);
    alice.media->UntilStats();
    std::vector<std::pair<uint8_t, uint32_t>> got;
    for (const MediaPacket& p : bob.media->UntilStats()) {
        got.emplace_back(p.mediaType, p.sequence);
    }
    // Audio 3 arrives after picture 4, in publishing order, while picture 3 was held back.
    EXPECT_EQ(got, (std::vector<std::pair<uint8_t, uint32_t>>{{pictures, 4}, {kMediaAudio, 3}}));

    // Pausing what one does not receive is refused.
    bob.media->Ask(MediaPacketType::kPause, aliceId, pictures, 9, true);
    std::vector<MediaPacket> refused = bob.media->UntilStats();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, MediaStatus::kNoSubscription);
}

// Unsubscribing, unpublishing and leaving each stop a flow, and leaving also spends the
// credential.
TEST_F(MediaRelayTest, UnsubscribeUnpublishAndLeavingTheRoomStopTheFlow) {
    testsupport::TraceCapture traces;
    Present alice = Arrive("alice", kMediaRoom);
    Present bob = Arrive("bob", kMediaRoom);
    Present carol = Arrive("carol", kMediaRoom);
    const uint32_t aliceId = alice.Id();
    bob.media->SubscribeToCamera(aliceId);
    carol.media->SubscribeToCamera(aliceId);
    alice.media->Publish(kMediaVideo, 0, 1, true, 1000);
    alice.media->Publish(kMediaAudio, 0, 1);
    alice.media->UntilStats();

    carol.media->Ask(MediaPacketType::kUnsubscribe, aliceId, kMediaAudio, 0);
    // Carol gets the two packets from before (video 1, audio 1); the unsubscribe itself gets no
    // answer.
    EXPECT_EQ(carol.media->UntilStats().size(), 2u);
    // The user id is 0 here; the stream being unpublished is Alice's own.
    alice.media->Ask(MediaPacketType::kUnpublish, 0, kMediaVideo, 0);
    alice.media->Publish(kMediaVideo, 0, 2, false, 1000);  // a new stream, waiting for a key frame
    alice.media->Publish(kMediaAudio, 0, 2);
    alice.media->UntilStats();
    std::vector<MediaPacket> toBob = bob.media->UntilStats();
    // Bob gets video 1, audio 1, the end of the video stream, then audio 2. Video 2 is held back
    // because the new stream has had no key frame.
    ASSERT_EQ(toBob.size(), 4u);
    EXPECT_EQ(toBob[2].type, MediaPacketType::kStreamEnded);
    EXPECT_EQ(toBob[2].mediaType, kMediaVideo);
    EXPECT_EQ(toBob[2].userId, aliceId);
    EXPECT_EQ(toBob[3].mediaType, kMediaAudio);
    // In the trace below, the 1000-byte payload counts as 1012 bytes received, and the two
    // forwards as 2032 bytes, 1016 each.
    EXPECT_EQ(toBob[3].sequence, 2u);
    // The stream's counters are traced as it ends: one key frame of 1012 bytes, to two.
    EXPECT_EQ(traces
                  .Matching("media 0 of type 2 of user " + std::to_string(aliceId) +
                            " ended: received 1 packets (1012 bytes), forwarded 2 packets (2032 "
                            "bytes), dropped 0")
                  .size(),
              1u);
    // Carol still watches the video, so she hears only its end; audio 2 is not hers after the
    // unsubscribe.
    std::vector<MediaPacket> toCarol = carol.media->UntilStats();
    ASSERT_EQ(toCarol.size(), 1u);
    EXPECT_EQ(toCarol[0].type, MediaPacketType::kStreamEnded);

    // Alice leaves the meeting: her media session ends and so does her audio.
    alice.member.meeting->Send("<cmd id=\"6505\" />");
    EXPECT_TRUE(alice.media->WaitClosed());
    // Next, not WaitFor: the end of the audio must be the first packet Bob gets after Alice
    // leaves.
    std::optional<Received> ended = bob.media->Next();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->packet.type, MediaPacketType::kStreamEnded);
    EXPECT_EQ(ended->packet.mediaType, kMediaAudio);
    EXPECT_EQ(ended->packet.userId, aliceId);
    // Her credential is spent with her room login.
    MediaClient again(port_);
    // After leaving, the credential gives kNotInRoom rather than kBadCredential.
    EXPECT_EQ(again.Join(kMediaRoom, aliceId, alice.credential), MediaStatus::kNotInRoom);
}

// Kicking Bob closes his media session while Alice's stays open. Closing the room with Reason 0
// then closes the other two.
TEST_F(MediaRelayTest, AKickedUserAndAClosedRoomLoseTheirMediaSessions) {
    Present chair = Arrive("chair", kMediaRoom, false, "pw-chair");
    Present alice = Arrive("alice", kMediaRoom);
    Present bob = Arrive("bob", kMediaRoom);
    chair.member.meeting->Send("<cmd id=\"6506\"><UserID val=\"" + std::to_string(bob.Id()) +
                               "\" /></cmd>");
    EXPECT_TRUE(bob.media->WaitClosed());
    alice.media->UntilStats();  // still in
    chair.member.meeting->Send("<cmd id=\"6507\"><Reason val=\"0\" /></cmd>");
    EXPECT_TRUE(alice.media->WaitClosed());
    EXPECT_TRUE(chair.media->WaitClosed());
}

// Alice joins twice with the same credential, and the second session replaces the first. Bob's
// subscription carries over: sequence 5 from the second session reaches him without a new
// subscribe.
TEST_F(MediaRelayTest, ASecondJoinOfAUserReplacesTheFirst) {
    MediaMember alice = Enter("alice", kMediaRoom);
    MediaMember bob = Enter("bob", kMediaRoom);
    auto first = Joined(alice);
    auto bobMedia = Joined(bob);
    bobMedia->Ask(MediaPacketType::kSubscribe, alice.member.userId, kMediaAudio, 0);
    bobMedia->UntilStats();
    auto second = Joined(alice);
    EXPECT_TRUE(first->WaitClosed());
    second->Publish(kMediaAudio, 0, 5);
    std::optional<Received> got = bobMedia->WaitFor(MediaPacketType::kMedia);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->packet.sequence, 5u);
}

// A user whose meeting session dropped logs in again within the grace: the media sessions of its
// old login end (their streams with them), the new login's credential joins, and whoever watched
// the user gets its media again without asking anew.
class MediaRelayGraceTest : public MediaRelayTest {
protected:
    void Configure(KxServerOptions& options) override {
        // A dropped user's seat is held for 1500 ms, so the return in DropAndComeBack has that
        // long to happen.
        options.seatGrace = std::chrono::milliseconds{1500};
    }

    // `oldMediaDrops`: the old media session drops with the meeting session; otherwise it stays
    // open (the server has not noticed it is gone) until the new login.
    void DropAndComeBack(bool oldMediaDrops) {
        testsupport::TraceCapture traces;
        Present chair = Arrive("chair", kMediaRoom, false, "pw-chair");
        Present bob = Arrive("bob", kMediaRoom);
        // Bob watches the chair's audio and video with media id 0.
        bob.media->SubscribeToCamera(chair.Id());
        chair.media->Publish(kMediaAudio, 0, 1);
        std::optional<Received> first = bob.media->WaitFor(MediaPacketType::kMedia);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->packet.sequence, 1u);

        // Closing drops the meeting session without a leave, so the seat is held instead of freed.
        chair.member.meeting->Close();
        if (oldMediaDrops) {
            // Destroying the client ends the old relay session together with the meeting session.
            chair.media.reset();
        }
        const std::string held =
            "kxserver room 1001: user " + std::to_string(chair.Id()) + " dropped; seat held for ";
        // Polls the traces every 5 ms, up to RawClient::kWait, until the server reports the held
        // seat. This way the return comes only after the server has seen the drop.
        const auto until = std::chrono::steady_clock::now() + RawClient::kWait;
        while (traces.Matching(held).empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(traces.Matching(held).empty());

        MediaMember back = Enter("chair", kMediaRoom, "pw-chair");
        // The user id is the same as before: the held seat is taken back, but with a new
        // credential.
        ASSERT_EQ(static_cast<uint32_t>(back.member.userId), chair.Id());
        EXPECT_NE(back.credential, chair.credential);
        if (!oldMediaDrops) {
            EXPECT_TRUE(chair.media->WaitClosed());
        }
        // The old login's credential is spent.
        MediaClient stale(port_);
        // The answer is kBadCredential, not kNotInRoom: the user is in the room again, and only
        // this credential no longer belongs to his login.
        EXPECT_EQ(stale.Join(kMediaRoom, chair.Id(), chair.credential),
                  MediaStatus::kBadCredential);

        auto media = Joined(back);
        media->Publish(kMediaVideo, 0, 2, true, 500);
        media->Publish(kMediaAudio, 0, 2);
        media->UntilStats();
        std::vector<std::tuple<MediaPacketType, uint8_t, uint32_t>> got;
        for (const MediaPacket& p : bob.media->UntilStats()) {
            got.emplace_back(p.type, p.mediaType,
                             p.type == MediaPacketType::kMedia ? p.sequence : 0);
        }
        // The old audio stream ends first. The new login's video and audio then reach Bob through
        // the subscription he made before the drop. No video end comes, because the old login
        // published only audio.
        EXPECT_EQ(got, (std::vector<std::tuple<MediaPacketType, uint8_t, uint32_t>>{
                           {MediaPacketType::kStreamEnded, kMediaAudio, 0},
                           {MediaPacketType::kMedia, kMediaVideo, 2},
                           {MediaPacketType::kMedia, kMediaAudio, 2}}));
    }
};

TEST_F(MediaRelayGraceTest,
       AReturningUsersMediaReachesItsWatchersAgainAfterItsMediaSessionDropped) {
    // The case where the old relay session closed together with the meeting session.
    DropAndComeBack(true);
}

TEST_F(MediaRelayGraceTest, AReturningUsersNewLoginEndsItsOldMediaSessionStillOpen) {
    // The case where the old relay session is still open when the user logs in again.
    DropAndComeBack(false);
}

// Media from a publisher at about the pace of a camera and a microphone, as fast as the relay
// takes it: a subscriber that does not read falls behind at once.
TEST_P(RelayPicturesTest, ASlowSubscriberLosesPicturesNotAudioWhileAReadingOneGetsEverything) {
    const uint8_t pictures = GetParam().type;
    Present alice = ArriveOnRelay("alice");
    // Bob's session opens with `smallWindow` set, and he reads nothing until all is published.
    Present bob = ArriveOnRelay("bob", true);
    Present carol = ArriveOnRelay("carol");
    const uint32_t aliceId = alice.Id();
    bob.media->SubscribeToCamera(aliceId, pictures);
    carol.media->SubscribeToCamera(aliceId, pictures);

    constexpr int kFrames = 240;
    std::atomic<int> readingVideo{0};
    std::atomic<int> readingAudio{0};
    // Carol's reader runs while Alice publishes and stops after 240 of each kind, or at the first
    // timeout. No ASSERT may return between starting it and join(): destroying a joinable
    // std::thread calls std::terminate.
    std::thread reader([&] {
        while (readingVideo < kFrames || readingAudio < kFrames) {
            std::optional<Received> next = carol.media->Next();
            if (!next) {
                return;
            }
            if (next->packet.type == MediaPacketType::kMedia) {
                // Increments whichever counter the media type selects.
                ++(next->packet.mediaType == pictures ? readingVideo : readingAudio);
            }
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        // A key frame every 60 frames (0, 60, 120, 180), each picture 8000 bytes, with one audio
        // packet per frame.
        alice.media->Publish(pictures, 0, static_cast<uint32_t>(i), i % 60 == 0, 8000);
        alice.media->Publish(kMediaAudio, 0, static_cast<uint32_t>(i));
    }
    reader.join();
    EXPECT_EQ(readingVideo, kFrames);
    EXPECT_EQ(readingAudio, kFrames);
    // What the relay kept for the slow one stayed within its bounds.
    EXPECT_GT(server_->MediaHeldBytesPeak(), 0u);
    // The peak must stay under both queue caps plus 2×8100 bytes, enough for two 8000-byte
    // pictures with their headers.
    EXPECT_LE(server_->MediaHeldBytesPeak(), kMaxQueuedVideo + kMaxQueuedAudio + 2 * 8100);

    // The slow one reads at last: every audio packet is there, some video is not.
    int slowAudio = 0;
    int slowVideo = 0;
    // Reading stops once all 240 audio packets are in; the video still left is counted from
    // UntilStats below.
    while (slowAudio < kFrames) {
        std::optional<Received> next = bob.media->Next();
        ASSERT_TRUE(next) << slowAudio << " audio packets came";
        if (next->packet.type == MediaPacketType::kMedia) {
            ++(next->packet.mediaType == pictures ? slowVideo : slowAudio);
        }
    }
    std::vector<MediaStreamStats> stats;
    for (const MediaPacket& p : bob.media->UntilStats(&stats)) {
        slowVideo += p.type == MediaPacketType::kMedia && p.mediaType == pictures ? 1 : 0;
    }
    const MediaStreamStats* video = StatsOf(stats, MediaStreamStats::Kind::kReceived, pictures);
    const MediaStreamStats* audio = StatsOf(stats, MediaStreamStats::Kind::kReceived, kMediaAudio);
    ASSERT_TRUE(video && audio);
    // Some of Bob's pictures were dropped and none of his audio. Every picture was either
    // forwarded or dropped, 240 in all.
    EXPECT_GT(video->packetsDropped, 0u);
    EXPECT_EQ(audio->packetsDropped, 0u);
    EXPECT_EQ(video->packetsForwarded + video->packetsDropped, static_cast<uint64_t>(kFrames));
    EXPECT_EQ(video->packetsReceived, static_cast<uint64_t>(kFrames));
    EXPECT_LT(slowVideo, kFrames);

    std::vector<MediaStreamStats> readingStats;
    carol.media->UntilStats(&readingStats);
    const MediaStreamStats* readVideo =
        StatsOf(readingStats, MediaStreamStats::Kind::kReceived, pictures);
    ASSERT_TRUE(readVideo);
    EXPECT_EQ(readVideo->packetsDropped, 0u);
    // Carol, who read throughout, got all 240 pictures.
    EXPECT_EQ(readVideo->packetsForwarded, static_cast<uint64_t>(kFrames));

    // The publisher was asked for key frames for the one that fell behind, and sees the loss.
    std::vector<MediaStreamStats> published;
    alice.media->UntilStats(&published);
    const MediaStreamStats* own = StatsOf(published, MediaStreamStats::Kind::kPublished, pictures);
    ASSERT_TRUE(own);
    // Carol dropped nothing, so the publisher's drop count equals Bob's.
    EXPECT_EQ(own->packetsDropped, video->packetsDropped);
    EXPECT_GE(own->keyFrameRequests, 1u);
}

// Each case moves one service's application id onto another service's id, as the descriptions name
// them: media 30, screen 31, meeting 11, entrance 8, whiteboard 33. Start must then refuse with
// this exact error.
TEST(KxServerAppIds, AServerWhoseServicesShareAnApplicationIdDoesNotStart) {
    struct Case {
        const char* what;
        // A pointer to the AppIds member that the case overwrites.
        uint16_t AppIds::*service;
        uint16_t id;
    };
    const std::vector<Case> cases = {
        {"the screen relay on the media relay's id", &AppIds::screen, 30},
        {"the screen relay on the meeting server's id", &AppIds::screen, 11},
        {"the media relay on the entrance's id", &AppIds::media, 8},
        {"the whiteboard on the screen relay's id", &AppIds::whiteboard, 31},
        {"the media relay on the whiteboard's id", &AppIds::media, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxServerOptions options;
        options.port = 0;
        options.apps.*c.service = c.id;
        KxServer server(Deployment{}, options);
        std::string error;
        EXPECT_FALSE(server.Start(error));
        EXPECT_EQ(error, "two services share an application id");
    }
}

}  // namespace
}  // namespace kxserver::test
