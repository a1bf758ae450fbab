// kxserver's whiteboard server driven over the real transport by a small client written on the
// packet codec, with credentials from real meeting logins.
#include <algorithm>
#include <optional>
#include <vector>

#include "KxServerFixture.h"
#include "platform/net/WhiteboardPacket.h"
#include "support/TraceCapture.h"

namespace kxserver::test {
namespace {

using platform::net::MediaCredential;
using platform::net::WhiteboardPacket;
using platform::net::WhiteboardPacketType;
using platform::net::WhiteboardStatus;
using platform::net::WhiteboardStroke;
using Type = WhiteboardPacketType;

constexpr uint16_t kWhiteboardApp = 33;
constexpr uint32_t kRoom = 1001;
constexpr uint32_t kOtherRoom = 1002;
// Small enough that a full board (16 MiB) is many times what a session's queue takes.
constexpr std::size_t kSendQueueLimit = 2u << 20;

WhiteboardStroke LineStroke(int32_t x, std::size_t points = 2) {
    WhiteboardStroke s;
    s.kind = platform::net::kWhiteboardLine;
    s.argb = 0xFF0000FF;
    s.width = 2;
    for (std::size_t i = 0; i < points; ++i) {
        s.points.push_back({x, static_cast<int32_t>(i % 700)});
    }
    return s;
}

// A whiteboard session written on the codec: the hello for the whiteboard server, then packets.
class BoardClient {
public:
    explicit BoardClient(uint16_t port, uint16_t app = kWhiteboardApp) {
        EXPECT_EQ(raw_.Open(port, app), 0);
    }

    void Send(const WhiteboardPacket& packet) {
        EXPECT_TRUE(raw_.SendPacket(platform::net::EncodeWhiteboardPacket(packet)));
    }
    void SendRaw(const std::vector<uint8_t>& body) { EXPECT_TRUE(raw_.SendPacket(body)); }

    WhiteboardStatus Login(uint32_t room, uint32_t user, const MediaCredential& credential,
                           uint8_t kind = platform::net::kWhiteboardParticipant) {
        WhiteboardPacket login = Of(Type::kLogin);
        login.roomId = room;
        login.userId = user;
        login.kind = kind;
        login.credential = credential;
        Send(login);
        const std::optional<WhiteboardPacket> answer = Next();
        EXPECT_TRUE(answer && answer->type == Type::kLoginAnswer);
        return answer ? answer->status : static_cast<WhiteboardStatus>(0xFFFF);
    }
    // The board a login hands out: everything up to SYNCED (that one excluded).
    std::vector<WhiteboardPacket> Board() {
        std::vector<WhiteboardPacket> board;
        for (;;) {
            std::optional<WhiteboardPacket> next = Next();
            if (!next) {
                ADD_FAILURE() << "no SYNCED after " << board.size() << " packets";
                return board;
            }
            if (next->type == Type::kSynced) {
                return board;
            }
            board.push_back(std::move(*next));
        }
    }

    void AddPage(uint32_t request) {
        WhiteboardPacket add = Of(Type::kAddPage);
        add.request = request;
        Send(add);
    }
    void Draw(uint32_t request, uint32_t page, const WhiteboardStroke& stroke) {
        WhiteboardPacket draw = Of(Type::kDraw);
        draw.request = request;
        draw.pageId = page;
        draw.stroke = stroke;
        Send(draw);
    }
    void Clear(uint32_t request, uint32_t page) {
        WhiteboardPacket clear = Of(Type::kClearPage);
        clear.request = request;
        clear.pageId = page;
        Send(clear);
    }

    std::optional<WhiteboardPacket> Next() {
        std::optional<std::vector<uint8_t>> body = raw_.NextPacket();
        if (!body) {
            return std::nullopt;
        }
        std::string error;
        std::optional<WhiteboardPacket> packet =
            platform::net::DecodeWhiteboardPacket(*body, error);
        EXPECT_TRUE(packet) << error;
        return packet;
    }
    // The next `count` packets; a missing one is a failure.
    std::vector<WhiteboardPacket> Take(std::size_t count) {
        std::vector<WhiteboardPacket> packets;
        while (packets.size() < count) {
            std::optional<WhiteboardPacket> next = Next();
            if (!next) {
                ADD_FAILURE() << "only " << packets.size() << " of " << count << " packets came";
                break;
            }
            packets.push_back(std::move(*next));
        }
        return packets;
    }
    bool WaitClosed() { return raw_.WaitClosed(); }

    static WhiteboardPacket Of(Type type) {
        WhiteboardPacket packet;
        packet.type = type;
        return packet;
    }

private:
    RawClient raw_;
};

// What a client sees of a packet, so that two clients' streams can be compared.
struct Seen {
    Type type;
    uint32_t id;  // page or stroke
    uint32_t page;
    uint32_t user;
    WhiteboardStroke stroke;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> Summary(const std::vector<WhiteboardPacket>& packets) {
    std::vector<Seen> seen;
    for (const WhiteboardPacket& p : packets) {
        seen.push_back(
            {p.type, p.type == Type::kStroke ? p.strokeId : p.index, p.pageId, p.userId, p.stroke});
    }
    return seen;
}

class WhiteboardServerTest : public KxServerFixture {
protected:
    void Configure(KxServerOptions& options) override {
        options.limits.maxSendQueue = kSendQueueLimit;
    }
    const char* DeploymentText() const override {
        return R"({
  "rooms": [
    {"id": 1001, "name": "Board room", "anonymous": true, "config": {"EnableAudio": 1}},
    {"id": 1002, "name": "Other room", "anonymous": true,
     "servers": {"WBDoc": {"appId": 90, "checkCode": 4, "addr": "tcp:boards.example:2000;",
                           "guid": "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}}},
    {"id": 1003, "name": "Empty room", "anonymous": true}
  ]
})";
    }

    // A member of a room with what its login answer says of the whiteboard server.
    struct BoardMember {
        Member member;
        uint32_t room = 0;
        int appId = 0;
        int checkCode = -1;
        std::string addr;
        std::string guid;
        MediaCredential credential{};
        MediaCredential media{};  // the media relay's credential of the same login
        uint32_t Id() const { return static_cast<uint32_t>(member.userId); }
    };
    BoardMember Enter(const std::string& name, uint32_t room) {
        BoardMember m;
        m.room = room;
        m.member = Knock(name, nullptr, static_cast<int>(room));
        auto login = m.member.meeting ? m.member.meeting->WaitFor(6601) : nullptr;
        EXPECT_TRUE(login && Int(*login, "Result") == 0);
        if (!login) {
            return m;
        }
        if (const TiXmlElement* wb = login->FirstChildElement("WBDoc")) {
            m.appId = Int(*wb, "AppID");
            m.checkCode = Int(*wb, "CheckCode");
            m.addr = Text(*wb, "Addr");
            m.guid = Text(*wb, "Guid");
            m.credential = platform::net::ParseMediaCredential(m.guid).value_or(MediaCredential{});
        }
        if (const TiXmlElement* av = login->FirstChildElement("AVServer")) {
            m.media =
                platform::net::ParseMediaCredential(Text(*av, "Guid")).value_or(MediaCredential{});
        }
        IdsUntil(*m.member.meeting, 6641);
        m.member.meeting->Send("<cmd id=\"6517\" />");
        return m;
    }

    // A member logged in on the whiteboard, with the board its login brought.
    struct AtBoard {
        BoardMember who;
        std::unique_ptr<BoardClient> board;
        std::vector<WhiteboardPacket> snapshot;
    };
    AtBoard Arrive(const std::string& name, uint32_t room = kRoom) {
        AtBoard a{Enter(name, room), std::make_unique<BoardClient>(port_), {}};
        EXPECT_EQ(a.board->Login(room, a.who.Id(), a.who.credential), WhiteboardStatus::kDone);
        a.snapshot = a.board->Board();
        return a;
    }
};

TEST_F(WhiteboardServerTest, LoginAnswerNamesTheServerInEveryRoomWithAFreshCredentialOfItsOwn) {
    testsupport::TraceCapture traces;
    BoardMember alice = Enter("alice", kRoom);
    BoardMember bob = Enter("bob", kRoom);
    EXPECT_EQ(alice.appId, kWhiteboardApp);
    EXPECT_EQ(alice.checkCode, 0);
    EXPECT_EQ(alice.addr, "tcp:127.0.0.1:" + std::to_string(port_) + ";");
    ASSERT_TRUE(platform::net::ParseMediaCredential(alice.guid)) << alice.guid;
    EXPECT_NE(alice.credential, MediaCredential{});
    EXPECT_NE(alice.credential, bob.credential);
    EXPECT_NE(alice.credential, alice.media);
    // The element is traced, its credential is not.
    EXPECT_FALSE(traces.Matching("<WBDoc>").empty());
    EXPECT_TRUE(traces.Matching(alice.guid.substr(1, 36)).empty());

    // A room without audio or video has the whiteboard too; a deployment that configures the
    // element keeps its address and check code, the id and the credential are the server's.
    BoardMember dave = Enter("dave", kOtherRoom);
    EXPECT_EQ(dave.appId, kWhiteboardApp);
    EXPECT_EQ(dave.checkCode, 4);
    EXPECT_EQ(dave.addr, "tcp:boards.example:2000;");
    EXPECT_NE(dave.guid, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    BoardClient board(port_);
    EXPECT_EQ(board.Login(kOtherRoom, dave.Id(), dave.credential), WhiteboardStatus::kDone);
}

// A login must show its user's whiteboard credential of the current meeting login, for a user in
// the room now, as a participant; a refused login ends the session.
TEST_F(WhiteboardServerTest, LoginIsRefusedAndTheSessionClosedUnlessItsUserIsInTheRoomWithIt) {
    BoardMember alice = Enter("alice", kRoom);
    BoardMember bob = Enter("bob", kRoom);
    BoardMember dave = Enter("dave", kOtherRoom);
    MediaCredential wrong = alice.credential;
    wrong[0] ^= 0x80;
    struct Case {
        const char* what;
        uint32_t room;
        uint32_t user;
        MediaCredential credential;
        uint8_t kind;
        WhiteboardStatus status;
    };
    const std::vector<Case> cases = {
        {"a wrong credential", kRoom, alice.Id(), wrong, 2, WhiteboardStatus::kBadCredential},
        {"another user's credential", kRoom, alice.Id(), bob.credential, 2,
         WhiteboardStatus::kBadCredential},
        {"the media relay's credential", kRoom, alice.Id(), alice.media, 2,
         WhiteboardStatus::kBadCredential},
        {"a user of another room", kRoom, dave.Id(), dave.credential, 2,
         WhiteboardStatus::kNotInRoom},
        {"one's room named wrongly", kOtherRoom, alice.Id(), alice.credential, 2,
         WhiteboardStatus::kNotInRoom},
        {"a room nobody is in", 1003, alice.Id(), alice.credential, 2,
         WhiteboardStatus::kNotInRoom},
        {"a room that does not exist", 4242, alice.Id(), alice.credential, 2,
         WhiteboardStatus::kNotInRoom},
        {"kind 1", kRoom, alice.Id(), alice.credential, 1, WhiteboardStatus::kBadKind},
        {"kind 3", kRoom, alice.Id(), alice.credential, 3, WhiteboardStatus::kBadKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardClient board(port_);
        EXPECT_EQ(board.Login(c.room, c.user, c.credential, c.kind), c.status);
        EXPECT_TRUE(board.WaitClosed());
    }

    // A second login on a logged-in session is refused and ends it.
    BoardClient twice(port_);
    ASSERT_EQ(twice.Login(kRoom, alice.Id(), alice.credential), WhiteboardStatus::kDone);
    twice.Board();
    EXPECT_EQ(twice.Login(kRoom, alice.Id(), alice.credential), WhiteboardStatus::kAlreadyLoggedIn);
    EXPECT_TRUE(twice.WaitClosed());

    // The credential of an earlier meeting login is no good once the user logs in again.
    const MediaCredential old = bob.credential;
    BoardMember bobAgain = Enter("bob", kRoom);
    BoardClient stale(port_);
    EXPECT_EQ(stale.Login(kRoom, bobAgain.Id(), old), WhiteboardStatus::kBadCredential);
}

// Before its login a session may send nothing else; a malformed packet or one only the server
// sends ends it, and the board is as it was.
TEST_F(WhiteboardServerTest, MalformedPacketsAndServerPacketsEndTheSession) {
    testsupport::TraceCapture traces;
    BoardMember alice = Enter("alice", kRoom);
    {
        BoardClient early(port_);
        early.AddPage(1);
        EXPECT_TRUE(early.WaitClosed());
        EXPECT_FALSE(traces.Matching("add page before its login").empty());
    }
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"an unknown type", {11, 0, 0}},
        {"an add page one byte short", {3, 0, 0, 0}},
        {"a clear with a byte too many", {7, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"a draw whose points the body lacks",
         {5, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2, 0, 9, 0, 0}},
        {"a page, which only the server sends", {4, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"a synced, which only the server sends", {10}},
    };
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        BoardClient board(port_);
        ASSERT_EQ(board.Login(kRoom, alice.Id(), alice.credential), WhiteboardStatus::kDone);
        board.Board();
        board.SendRaw(body);
        EXPECT_TRUE(board.WaitClosed());
    }
    EXPECT_FALSE(traces.Matching("malformed packet").empty());
    EXPECT_FALSE(traces.Matching("which only the server sends").empty());
    // None of it reached the board.
    AtBoard bob = Arrive("bob");
    EXPECT_EQ(bob.snapshot.size(), 1u);
}

// The server numbers pages and strokes and every session of the room, the sender included,
// gets every change in the same order; requests it refuses echo their number to the sender.
TEST_F(WhiteboardServerTest, ChangesReachEverySessionOfTheRoomInOneOrder) {
    AtBoard alice = Arrive("alice");
    AtBoard bob = Arrive("bob");
    AtBoard dave = Arrive("dave", kOtherRoom);
    // A new board holds one page, id 1, at index 0.
    ASSERT_EQ(alice.snapshot.size(), 1u);
    EXPECT_EQ(alice.snapshot[0].type, Type::kPage);
    EXPECT_EQ(alice.snapshot[0].pageId, 1u);
    EXPECT_EQ(alice.snapshot[0].index, 0u);

    // Both draw at once, without waiting for each other.
    for (int i = 0; i < 20; ++i) {
        alice.board->Draw(100 + i, 1, LineStroke(i));
        bob.board->Draw(200 + i, 1, LineStroke(1000 + i));
        if (i == 10) {
            alice.board->AddPage(7);
        }
    }
    const std::vector<WhiteboardPacket> seenByAlice = alice.board->Take(41);
    const std::vector<WhiteboardPacket> seenByBob = bob.board->Take(41);
    EXPECT_EQ(Summary(seenByAlice), Summary(seenByBob));

    uint32_t lastStroke = 0;
    int fromAlice = 0;
    for (const WhiteboardPacket& p : seenByAlice) {
        if (p.type == Type::kPage) {
            EXPECT_EQ(p.pageId, 2u);
            EXPECT_EQ(p.index, 1u);
            EXPECT_EQ(p.userId, alice.who.Id());
            continue;
        }
        ASSERT_EQ(p.type, Type::kStroke);
        EXPECT_GT(p.strokeId, lastStroke);
        lastStroke = p.strokeId;
        const bool alices = p.stroke.points[0].x < 1000;
        EXPECT_EQ(p.userId, alices ? alice.who.Id() : bob.who.Id());
        fromAlice += alices ? 1 : 0;
    }
    EXPECT_EQ(fromAlice, 20);
    // The new page takes strokes from anyone.
    bob.board->Draw(300, 2, LineStroke(5));
    for (AtBoard* who : {&alice, &bob}) {
        const std::optional<WhiteboardPacket> stroke = who->board->Next();
        ASSERT_TRUE(stroke);
        EXPECT_EQ(stroke->type, Type::kStroke);
        EXPECT_EQ(stroke->pageId, 2u);
        EXPECT_EQ(stroke->strokeId, lastStroke + 1);
    }

    // A refusal goes to the sender only, with the request's number.
    bob.board->Draw(555, 9, LineStroke(1));
    const std::optional<WhiteboardPacket> refused = bob.board->Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->type, Type::kRefused);
    EXPECT_EQ(refused->request, 555u);
    EXPECT_EQ(refused->status, WhiteboardStatus::kNoSuchPage);
    bob.board->Clear(556, 9);
    EXPECT_EQ(bob.board->Next()->status, WhiteboardStatus::kNoSuchPage);

    // The other room's board saw none of it: its next packet is its own.
    dave.board->AddPage(1);
    const std::optional<WhiteboardPacket> own = dave.board->Next();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->type, Type::kPage);
    EXPECT_EQ(own->pageId, 2u);
    EXPECT_EQ(own->userId, dave.who.Id());
}

// A late joiner gets every page and every stroke still on the board, in the server's order, then
// SYNCED; a cleared page's strokes are gone for everyone.
TEST_F(WhiteboardServerTest, LateJoinerGetsTheWholeBoardThenSyncedAndClearsAreKept) {
    AtBoard alice = Arrive("alice");
    AtBoard bob = Arrive("bob");
    alice.board->AddPage(1);
    alice.board->AddPage(2);
    std::vector<WhiteboardPacket> history = alice.board->Take(2);
    bob.board->Take(2);
    WhiteboardStroke text;
    text.kind = platform::net::kWhiteboardText;
    text.width = 30;
    text.points = {{100, 200}};
    text.text = "Tafel \xE2\x9C\x93";
    alice.board->Draw(3, 1, LineStroke(1));
    bob.board->Draw(4, 2, LineStroke(2));
    alice.board->Draw(5, 3, text);
    bob.board->Draw(6, 1, LineStroke(3));
    for (WhiteboardPacket& p : alice.board->Take(4)) {
        history.push_back(std::move(p));
    }
    bob.board->Take(4);

    alice.board->Clear(7, 2);
    for (AtBoard* who : {&alice, &bob}) {
        const std::optional<WhiteboardPacket> cleared = who->board->Next();
        ASSERT_TRUE(cleared);
        EXPECT_EQ(cleared->type, Type::kCleared);
        EXPECT_EQ(cleared->pageId, 2u);
        EXPECT_EQ(cleared->userId, alice.who.Id());
    }

    AtBoard carol = Arrive("carol");
    // The expected board: the three pages, then the strokes not on page 2.
    std::vector<WhiteboardPacket> expected = alice.snapshot;
    for (const WhiteboardPacket& p : history) {
        if (p.type == Type::kPage) {
            expected.push_back(p);
        }
    }
    for (const WhiteboardPacket& p : history) {
        if (p.type == Type::kStroke && p.pageId != 2) {
            expected.push_back(p);
        }
    }
    EXPECT_EQ(Summary(carol.snapshot), Summary(expected));
    ASSERT_EQ(carol.snapshot.size(), 6u);
    const auto texts = std::count_if(carol.snapshot.begin(), carol.snapshot.end(), [](auto& p) {
        return p.stroke.text == "Tafel \xE2\x9C\x93" && p.pageId == 3;
    });
    EXPECT_EQ(texts, 1);

    // After SYNCED the late joiner hears every change with the others.
    carol.board->Draw(8, 2, LineStroke(9));
    for (AtBoard* who : {&alice, &bob, &carol}) {
        const std::optional<WhiteboardPacket> stroke = who->board->Next();
        ASSERT_TRUE(stroke);
        EXPECT_EQ(stroke->type, Type::kStroke);
        EXPECT_EQ(stroke->userId, carol.who.Id());
    }
}

TEST_F(WhiteboardServerTest, BadStrokesAndTooManyPagesAreRefusedAndTheSessionGoesOn) {
    AtBoard alice = Arrive("alice");
    auto bad = [](auto change) {
        WhiteboardStroke s = LineStroke(1);
        change(s);
        return s;
    };
    const std::vector<WhiteboardStroke> strokes = {
        bad([](WhiteboardStroke& s) { s.kind = 9; }),
        bad([](WhiteboardStroke& s) { s.width = 0; }),
        bad([](WhiteboardStroke& s) { s.width = 300; }),
        bad([](WhiteboardStroke& s) { s.points.resize(1); }),
        bad([](WhiteboardStroke& s) { s.points.resize(4097); }),
        bad([](WhiteboardStroke& s) {
            s.kind = platform::net::kWhiteboardText;
            s.points.resize(1);
            s.text.assign(1025, 'x');
        }),
        bad([](WhiteboardStroke& s) { s.points[0].x = 40000; }),
        bad([](WhiteboardStroke& s) { s.text = "x"; }),
        bad([](WhiteboardStroke& s) { s.kind = platform::net::kWhiteboardText; }),
        bad([](WhiteboardStroke& s) {
            s.kind = platform::net::kWhiteboardText;
            s.text = "\xFF\xFE";
        }),
    };
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        alice.board->Draw(static_cast<uint32_t>(i), 1, strokes[i]);
        const std::optional<WhiteboardPacket> answer = alice.board->Next();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->type, Type::kRefused) << i;
        EXPECT_EQ(answer->request, i);
        EXPECT_EQ(answer->status, WhiteboardStatus::kBadStroke) << i;
    }

    // A board holds 100 pages.
    for (uint32_t i = 0; i < 100; ++i) {
        alice.board->AddPage(1000 + i);
    }
    const std::vector<WhiteboardPacket> pages = alice.board->Take(100);
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        EXPECT_EQ(pages[i].type, Type::kPage);
        EXPECT_EQ(pages[i].index, i + 1);
    }
    EXPECT_EQ(pages.back().type, Type::kRefused);
    EXPECT_EQ(pages.back().request, 1099u);
    EXPECT_EQ(pages.back().status, WhiteboardStatus::kTooManyPages);

    // The session is as good as before.
    alice.board->Draw(77, 100, LineStroke(1));
    const std::optional<WhiteboardPacket> stroke = alice.board->Next();
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->type, Type::kStroke);
    EXPECT_EQ(stroke->pageId, 100u);
}

TEST_F(WhiteboardServerTest, APageTakes20000StrokesAndTheNextIsRefused) {
    AtBoard alice = Arrive("alice");
    constexpr uint32_t kMost = 20000;
    for (uint32_t i = 0; i <= kMost; ++i) {
        alice.board->Draw(i, 1, LineStroke(static_cast<int32_t>(i % 1280)));
    }
    const std::vector<WhiteboardPacket> answers = alice.board->Take(kMost + 1);
    ASSERT_EQ(answers.size(), kMost + 1);
    EXPECT_EQ(answers[kMost - 1].type, Type::kStroke);
    EXPECT_EQ(answers[kMost].type, Type::kRefused);
    EXPECT_EQ(answers[kMost].request, kMost);
    EXPECT_EQ(answers[kMost].status, WhiteboardStatus::kBoardFull);
    // Another page still takes strokes.
    alice.board->AddPage(1);
    alice.board->Draw(2, 2, LineStroke(1));
    const std::vector<WhiteboardPacket> next = alice.board->Take(2);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[1].type, Type::kStroke);
}

// A room's board holds 16 MiB of strokes, eight times what a session's send queue takes here:
// a late joiner still gets all of it, in pieces as it reads.
TEST_F(WhiteboardServerTest, AFullBoardIsRefusedMoreAndStillReachesALateJoinerWhole) {
    AtBoard alice = Arrive("alice");
    std::size_t bytes = 0;
    uint32_t request = 0;
    uint32_t page = 1;
    std::vector<uint32_t> ids;
    for (;;) {
        // Strokes of 4096 points, spread over pages so that no page is the bound.
        if (request % 400 == 399) {
            alice.board->AddPage(request);
            ASSERT_EQ(alice.board->Next()->type, Type::kPage);
            ++page;
        }
        alice.board->Draw(request, page, LineStroke(static_cast<int32_t>(request), 4096));
        const std::optional<WhiteboardPacket> answer = alice.board->Next();
        ASSERT_TRUE(answer);
        if (answer->type == Type::kRefused) {
            EXPECT_EQ(answer->status, WhiteboardStatus::kBoardFull);
            EXPECT_EQ(answer->request, request);
            break;
        }
        ids.push_back(answer->strokeId);
        bytes += platform::net::EncodeWhiteboardPacket(*answer).size();
        ++request;
    }
    EXPECT_LE(bytes, platform::net::kWhiteboardMaxBoardBytes);
    EXPECT_GT(bytes + 40000, platform::net::kWhiteboardMaxBoardBytes);

    AtBoard carol = Arrive("carol");
    std::vector<uint32_t> got;
    for (const WhiteboardPacket& p : carol.snapshot) {
        if (p.type == Type::kStroke) {
            got.push_back(p.strokeId);
            EXPECT_EQ(p.stroke.points.size(), 4096u);
        }
    }
    EXPECT_EQ(got, ids);

    // Clearing a page makes room again.
    alice.board->Clear(1, 1);
    ASSERT_EQ(alice.board->Next()->type, Type::kCleared);
    alice.board->Draw(2, 1, LineStroke(1, 4096));
    EXPECT_EQ(alice.board->Next()->type, Type::kStroke);
}

// A user has one whiteboard session per room; leaving the room, or a new login, ends it.
TEST_F(WhiteboardServerTest, LeavingTheRoomOrLoggingInAgainEndsTheSession) {
    AtBoard alice = Arrive("alice");
    BoardClient second(port_);
    ASSERT_EQ(second.Login(kRoom, alice.who.Id(), alice.who.credential), WhiteboardStatus::kDone);
    EXPECT_TRUE(alice.board->WaitClosed());
    second.Board();

    AtBoard bob = Arrive("bob");
    bob.who.member.meeting->Send("<cmd id=\"6505\" />");
    EXPECT_TRUE(bob.board->WaitClosed());
    // Alice goes on: her changes reach her new session.
    second.AddPage(1);
    const std::optional<WhiteboardPacket> page = second.Next();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->type, Type::kPage);
}

}  // namespace
}  // namespace kxserver::test
