/*
 * Builds a KxServer per test from deployment JSON and drives its login flow over raw XML sessions.
 * SetUp parses DeploymentText, lets the test adjust options through Configure, then forces port 0
 * and stores the bound port in port_, which every session helper uses. A join goes through a front
 * login (30000) on app 20, a seat request (30004), then a meeting login (6501) on app 11 built
 * from the seat answer. Knock stops there, and Join also runs CompleteJoin. The free helpers read
 * a meeting session's stream up to a given id or chat marker.
 */
#include "KxServerFixture.h"

#include <algorithm>
#include <chrono>

namespace kxserver::test {

const char* KxServerFixture::DeploymentJson() {
    // Room 1001 is anonymous and open, and 2002 is locked. Room 3003 needs a room password and
    // admits only chair and ann. The outsider account names no role, so the default role applies.
    return R"({
  "entrance": {"platformType": "kx-test", "version": "7.1",
               "configCenterAddr": "https://cc.example:8443/conf",
               "resolve": ["1:10.0.0.1,10.0.0.2"]},
  "accounts": [
    {"user": "chair", "password": "pw-chair", "displayName": "Chair Person", "role": "chairman"},
    {"user": "ann", "password": "pw-ann", "displayName": "Ann", "role": "attendee"},
    {"user": "outsider", "password": "pw-out", "displayName": "Out"}
  ],
  "rooms": [
    {"id": 1001, "name": "Open room", "anonymous": true, "supportKSP": 1,
     "servers": {"AVServer": {"appId": 30, "checkCode": 7, "addr": "tcp:127.0.0.1:1090;",
                              "guid": "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}},
     "config": {"EnableAudio": 1, "VideoWidth": 1280}, "layout": "ALL,W1",
     "productFunctions": [{"name": "Audio", "enabled": true, "attrs": {"MaxCount": "5"},
                           "children": [{"name": "Chat", "enabled": false}]}],
     "translation": [{"userId": 0, "srcCode": "zh", "srcDesc": "Chinese",
                      "dstCode": "en", "dstDesc": "English"}]},
    {"id": 2002, "name": "Locked room", "locked": true, "anonymous": true},
    {"id": 3003, "name": "Board room", "password": "s3cret", "members": ["chair", "ann"]}
  ]
})";
}

void KxServerFixture::SetUp() {
    Deployment deployment;
    std::string error;
    // An ASSERT failure returns from SetUp with server_ still null, which TearDown allows for.
    ASSERT_TRUE(ParseDeployment(DeploymentText(), deployment, error)) << error;
    KxServerOptions options;
    // A session that drops leaves the room at once, unless a test keeps places for a while.
    options.seatGrace = std::chrono::milliseconds{0};
    Configure(options);
    // Set after Configure so that no test can fix the port. The port the server actually bound is
    // read back through Port().
    options.port = 0;
    server_ = std::make_unique<KxServer>(std::move(deployment), options);
    ASSERT_TRUE(server_->Start(error)) << error;
    port_ = server_->Port();
}

void KxServerFixture::TearDown() {
    // server_ stays null when SetUp failed before building it.
    if (server_) {
        server_->Stop();
    }
}

// Returns the Result of 30001, so 0 means logged in, or -1 when the session would not open or no
// answer came. With a password, UserType and UserLoginType are both 1; without one, both are 0.
int KxServerFixture::FrontLogin(RawClient& front, const std::string& user, const char* password) {
    if (front.Open(port_, 20) != 0) {
        ADD_FAILURE() << "front session refused";
        return -1;
    }
    const std::string type = password ? "1" : "0";
    front.Send(
        "<cmd id=\"30000\" ver=\"2.0\"><ClientType val=\"1\" /><TerminalType val=\"1\" />"
        "<AppType val=\"0\" /><ProductName val=\"test\" /><UserType val=\"" +
        type + "\" /><UserLoginType val=\"" + type + "\" /><UserName val=\"" + user +
        "\" /><UserPassword val=\"" + (password ? password : "") + "\" /><Token val=\"\" /></cmd>");
    auto answer = front.WaitFor(30001);
    if (!answer) {
        ADD_FAILURE() << "no 30001";
        return -1;
    }
    return Int(*answer, "Result");
}

std::unique_ptr<TiXmlElement> KxServerFixture::Seat(RawClient& front, int room,
                                                    const std::string& roomPassword) {
    front.Send(
        "<cmd id=\"30004\" ver=\"2.0\"><RoomID val=\"" + std::to_string(room) +
        "\" /><RoomPassword val=\"" + roomPassword +
        "\" /><RoomNodeID val=\"\" /><RoomAppID val=\"0\" /><PreferServer val=\"\" /></cmd>");
    return front.WaitFor(30005);
}

std::unique_ptr<RawClient> KxServerFixture::MeetingLogin(const TiXmlElement& seat,
                                                         const std::string& userName,
                                                         const std::string& roomPassword,
                                                         int terminalType) {
    auto meeting = std::make_unique<RawClient>();
    EXPECT_EQ(meeting->Open(port_, 11), 0);
    meeting->Send(
        "<cmd id=\"6501\" ver=\"3.0\"><ClientType val=\"1\" /><TerminalType val=\"" +
        std::to_string(terminalType) + "\" /><UserName val=\"" + userName +
        "\" /><UserType val=\"0\" /><RoomPassword val=\"" + roomPassword +
        "\" /><RoomSrvNodeID val=\"" + Text(seat, "RoomSrvNodeID") + "\" /><RoomID val=\"" +
        Text(seat, "RealRoomID") + "\" /><UserID val=\"" + Text(seat, "RoomUserID") +
        "\" /><Token val=\"" + Text(seat, "Token") +
        "\" /><VerifyMode val=\"0\" /><JoinType val=\"0\" /><LanCode val=\"936\" /></cmd>");
    return meeting;
}

KxServerFixture::Member KxServerFixture::Knock(const std::string& user, const char* password,
                                               int room, const std::string& roomPassword) {
    RawClient front;
    Member member;
    if (FrontLogin(front, user, password) != 0) {
        ADD_FAILURE() << "login of " << user << " refused";
        return member;
    }
    auto seat = Seat(front, room, roomPassword);
    if (!seat || Int(*seat, "Result") != 0) {
        ADD_FAILURE() << "no seat for " << user;
        return member;
    }
    member.userId = Int(*seat, "RoomUserID");
    member.meeting = MeetingLogin(*seat, user, roomPassword);
    return member;
}

// After a successful 6601 the next three messages must be 6631, 6639 and 6641 in that order, then
// 6517 is sent. An ASSERT failure returns early without sending it.
void KxServerFixture::CompleteJoin(Member& member) {
    auto login = member.meeting->WaitFor(6601);
    ASSERT_TRUE(login);
    ASSERT_EQ(Int(*login, "Result"), 0);
    for (int id : {6631, 6639, 6641}) {
        auto next = member.meeting->Next();
        ASSERT_TRUE(next);
        EXPECT_EQ(CmdOf(*next), id);
    }
    member.meeting->Send("<cmd id=\"6517\" />");
}

KxServerFixture::Member KxServerFixture::EnterGroupRoom(const TiXmlElement& invite,
                                                        const Member& invited,
                                                        const std::string& userName) {
    // The invitation is a seat: its token, node and room, for the invited user's room id.
    TiXmlElement seat("cmd");
    for (const char* field : {"Token", "RoomSrvNodeID"}) {
        if (const TiXmlElement* e = invite.FirstChildElement(field)) {
            seat.InsertEndChild(*e);
        }
    }
    TiXmlElement room("RealRoomID");
    room.SetAttribute("val", Int(invite, "RoomID"));
    seat.InsertEndChild(room);
    TiXmlElement user("RoomUserID");
    user.SetAttribute("val", invited.userId);
    seat.InsertEndChild(user);
    return Member{MeetingLogin(seat, userName), invited.userId};
}

KxServerFixture::Member KxServerFixture::Join(const std::string& user, const char* password,
                                              int room, const std::string& roomPassword) {
    Member member = Knock(user, password, room, roomPassword);
    if (member.meeting) {
        CompleteJoin(member);
    }
    return member;
}

// Both join room 1001, and chair's session must then receive 6602.
void KxServerFixture::JoinChairAndAnn(Member& chair, Member& ann) {
    chair = Join("chair", "pw-chair", 1001);
    ann = Join("ann", "pw-ann", 1001);
    ASSERT_TRUE(chair.meeting && ann.meeting);
    ASSERT_TRUE(chair.meeting->WaitFor(6602));
}

// Returns the ids read before id; the message with id itself is consumed. A closed session fails
// the test and returns what came so far.
std::vector<int> IdsUntil(RawClient& client, int id) {
    std::vector<int> ids;
    for (;;) {
        auto message = client.Next();
        if (!message) {
            ADD_FAILURE() << "message " << id << " never came";
            return ids;
        }
        if (CmdOf(*message) == id) {
            return ids;
        }
        ids.push_back(CmdOf(*message));
    }
}

// A chat line with DstUserID 0. The text is placed into the XML unchanged.
std::string Marker(const std::string& text) {
    return "<cmd id=\"6512\"><DstUserID val=\"0\" /><Text val=\"" + text + "\" /></cmd>";
}

// Collects every message before the 6612 whose Text equals text, and consumes that 6612. This
// reads a session up to a Marker sent earlier.
std::vector<std::unique_ptr<TiXmlElement>> UntilMarker(RawClient& client, const std::string& text) {
    std::vector<std::unique_ptr<TiXmlElement>> messages;
    for (;;) {
        auto message = client.Next();
        if (!message) {
            ADD_FAILURE() << "marker " << text << " never came";
            return messages;
        }
        if (CmdOf(*message) == 6612 && Text(*message, "Text") == text) {
            return messages;
        }
        messages.push_back(std::move(message));
    }
}

// UserID of each User child, in document order.
std::vector<int> UsersOf(const TiXmlElement& message) {
    std::vector<int> ids;
    for (const TiXmlElement* u = message.FirstChildElement("User"); u;
         u = u->NextSiblingElement("User")) {
        ids.push_back(Int(*u, "UserID"));
    }
    return ids;
}

// Counts the messages whose command id is id.
int CountOf(const std::vector<std::unique_ptr<TiXmlElement>>& messages, int id) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [id](const auto& m) { return CmdOf(*m) == id; }));
}

}  // namespace kxserver::test
