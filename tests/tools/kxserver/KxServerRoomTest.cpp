// Room requests of kxserver: who hears what, and what needs the chair.
#include <algorithm>
#include <map>
#include <numeric>

#include "KxServerFixture.h"
#include "support/TraceCapture.h"

namespace kxserver::test {
namespace {

// Concatenates piece the given number of times; a count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A 6524 inviting `users` into the group room `group`.
std::string InviteInto(const std::string& group, const std::vector<int>& users) {
    // The group id goes in as text, as read from a 6623. Each invited user is given Right 1.
    std::string xml = "<cmd id=\"6524\"><RoomID val=\"" + group + "\" />";
    for (int user : users) {
        xml += "<User><ID val=\"" + std::to_string(user) + "\" /><Right val=\"1\" /></User>";
    }
    return xml + "</cmd>";
}

// Builds a 6525 closing the group room whose id is group.
std::string CloseGroup(const std::string& group) {
    return "<cmd id=\"6525\"><RoomID val=\"" + group + "\" /></cmd>";
}

// A 6523 creating `count` group rooms.
std::string CreateGroups(int count) {
    // Each RoomInfo asks for one group room with the theme "g", so count is how many are requested
    // in one message, as in CreateGroups(65) for the bound test.
    return "<cmd id=\"6523\">" + Repeat("<RoomInfo><Theme val=\"g\" /></RoomInfo>", count) +
           "</cmd>";
}

// The start of the trace of a refused request.
std::string Refusal(int room, int command, int userId) {
    // Tests match this prefix with Matching and then look for the reason text after it. For
    // example, Refusal(1001, 6532, 7) gives "kxserver room 1001: command 6532 of user 7 refused:
    // ".
    return "kxserver room " + std::to_string(room) + ": command " + std::to_string(command) +
           " of user " + std::to_string(userId) + " refused: ";
}

class KxServerRoomTest : public KxServerFixture {
protected:
    // Every test in this suite starts with the chair and Ann in room 1001, and the chair has
    // already heard Ann enter.
    void SetUp() override {
        KxServerFixture::SetUp();
        JoinChairAndAnn(chair_, ann_);
    }

    // Replaces every $CHAIR and $ANN with the user's id. find restarts from the front after each
    // replace, and ids are digits, so the loop ends once no key is left. With Ann as 12, "<UserID
    // val=\"$ANN\" />" becomes "<UserID val=\"12\" />".
    std::string Fill(std::string xml) const {
        for (auto [key, id] :
             {std::pair{"$CHAIR", chair_.userId}, std::pair{"$ANN", ann_.userId}}) {
            for (auto at = xml.find(key); at != std::string::npos; at = xml.find(key)) {
                xml.replace(at, std::string(key).size(), std::to_string(id));
            }
        }
        return xml;
    }

    // Any character other than 'c' names Ann.
    Member& Who(char who) { return who == 'c' ? chair_ : ann_; }

    // Creates a group room from the room of `member` and logs `member` (account `user`) into
    // it: the group room's id and the session inside it.
    std::pair<std::string, Member> OpenGroupRoom(Member& member, const std::string& user) {
        // The creator invites itself into the new room and enters with the invitation. On a
        // failure it returns an empty id or a Member without a session, which callers catch by
        // checking inside.meeting.
        member.meeting->Send(CreateGroups(1));
        auto created = member.meeting->WaitFor(6623);
        if (!created || !created->FirstChildElement("RoomInfo")) {
            ADD_FAILURE() << "no group room created";
            return {};
        }
        // The id is kept as text, since InviteInto and CloseGroup take it that way and tests
        // compare it with Text of later messages.
        const std::string group = Text(*created->FirstChildElement("RoomInfo"), "RoomID");
        member.meeting->Send(InviteInto(group, {member.userId}));
        auto invite = member.meeting->WaitFor(6624);
        if (!invite) {
            ADD_FAILURE() << "no invitation into group room " << group;
            return {group, Member{}};
        }
        Member inside = EnterGroupRoom(*invite, member, user);
        CompleteJoin(inside);
        return {group, std::move(inside)};
    }

    Member chair_;
    Member ann_;
};

// A chat to everyone (DstUserID 0), so the chair hears it as a 6612 and can stop reading there.
const char kMarker[] = "<cmd id=\"6512\"><DstUserID val=\"0\" /><Text val=\"marker\" /></cmd>";

// Ann's channels of `kind` ("Video" or "Audio") as a 6508 request: ids first .. first + count - 1,
// each with `operation`.
std::string Devices(const std::string& kind, int first, int count, int operation) {
    // $ANN is left for Fill to replace. The tests use operation 1 to add a channel and 3 to delete
    // one; for example, Devices("Audio", 0, 2, 1) declares "Audio 0" and "Audio 1".
    std::string xml = "<cmd id=\"6508\"><UserID val=\"$ANN\" />";
    for (int id = first; id < first + count; ++id) {
        xml += "<" + kind + "><Operation val=\"" + std::to_string(operation) + "\" /><ID val=\"" +
               std::to_string(id) + "\" /><Name val=\"" + kind + " " + std::to_string(id) +
               "\" /></" + kind + ">";
    }
    return xml + "</cmd>";
}

// A 6509 opening Ann's channels of `kind` first .. first + count - 1.
std::string DeviceStates(const std::string& kind, int first, int count) {
    // Each channel is set to State 2, the value the newcomer checks treat as open.
    std::string xml = "<cmd id=\"6509\"><UserID val=\"$ANN\" />";
    for (int id = first; id < first + count; ++id) {
        xml += "<" + kind + "><ID val=\"" + std::to_string(id) + "\" /><State val=\"2\" /></" +
               kind + ">";
    }
    return xml + "</cmd>";
}

// A 6741 calling the terminals 555<first> .. 555<first + count - 1>.
std::string Calls(int first, int count) {
    // Numbers are "555" followed by n, with no padding: Calls(0, 2) calls 5550 and 5551, and
    // Calls(64, 1) calls 55564.
    std::string xml = "<cmd id=\"6741\"><CallType val=\"2\" />";
    for (int n = first; n < first + count; ++n) {
        xml += "<ReqCallInfo><CalleeUserID val=\"0\" /><CalleeNum val=\"555" + std::to_string(n) +
               "\" /><CalleeNickName val=\"desk\" /></ReqCallInfo>";
    }
    return xml + "</cmd>";
}

// A 6743 hanging up number; the number may also be a caller's id, as with "77" for the answered
// call.
std::string HangUp(const std::string& number) {
    return "<cmd id=\"6743\"><CallType val=\"2\" /><ReqCallList><CalleeNum val=\"" + number +
           "\" /></ReqCallList></cmd>";
}

// Answers a call from caller 77 into room 1001; the tests then hang it up with the number "77".
const char kAnswerCall[] =
    "<cmd id=\"6746\"><CallType val=\"1\" /><CallerUserID val=\"77\" /><RoomID val=\"1001\" "
    "/></cmd>";

// The first message of `messages` with command id `id`, or null.
const TiXmlElement* FirstOf(const std::vector<std::unique_ptr<TiXmlElement>>& messages, int id) {
    for (const auto& m : messages) {
        if (CmdOf(*m) == id) {
            return m.get();
        }
    }
    return nullptr;
}

// How many of `messages` tell a terminal call's `state` (6745).
int CallStates(const std::vector<std::unique_ptr<TiXmlElement>>& messages, int state) {
    // Counts the 6745 messages whose CallState equals state. The tests read 1 as ringing, 2 as
    // answered and 3 as released.
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [state](const auto& m) {
        return CmdOf(*m) == 6745 && Int(*m, "CallState") == state;
    }));
}

// A 6532 setting each of `names` to `state` in the role `code`.
std::string SetRole(const std::string& code, const std::vector<std::string>& names, int state) {
    // Each name becomes an element of its own, with the name as tag and state as val, placed
    // beside the RoleCode.
    std::string xml = "<cmd id=\"6532\"><RoleCode val=\"" + code + "\" />";
    for (const std::string& name : names) {
        xml += "<" + name + " val=\"" + std::to_string(state) + "\" />";
    }
    return xml + "</cmd>";
}

// `count` permission names: `prefix` and a number, padded with 'x' to `length` characters.
std::vector<std::string> Names(const std::string& prefix, int count, std::size_t length = 0) {
    // Names shorter than length are padded with 'x'; longer ones stay whole. Names("LongA", 2, 8)
    // gives "LongA0xx" and "LongA1xx", and the same arguments always give the same names, so a
    // later check can rebuild them.
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        name.resize(std::max(length, name.size()), 'x');
        names.push_back(std::move(name));
    }
    return names;
}

// The permissions a role table (6631) gives the role `code`, by name.
std::map<std::string, int> PermissionsOf(const TiXmlElement& roles, const std::string& code) {
    // Every child element of a matching role's Permissions is read as a name mapped to its val. A
    // missing val reads as 0, and a repeated name keeps its last value.
    std::map<std::string, int> permissions;
    for (const TiXmlElement* r = roles.FirstChildElement("Role"); r;
         r = r->NextSiblingElement("Role")) {
        const TiXmlElement* list = r->FirstChildElement("Permissions");
        if (Text(*r, "RoleCode") != code || !list) {
            continue;
        }
        for (const TiXmlElement* p = list->FirstChildElement(); p; p = p->NextSiblingElement()) {
            int state = 0;
            p->QueryIntAttribute("val", &state);
            permissions[p->Value()] = state;
        }
    }
    return permissions;
}

// The entry a 6602 among `messages` gives of `userId`, or null.
const TiXmlElement* EntryOf(const std::vector<std::unique_ptr<TiXmlElement>>& messages,
                            int userId) {
    // Looks through every 6602 in order and returns the first User entry with that id.
    for (const auto& m : messages) {
        if (CmdOf(*m) != 6602) {
            continue;
        }
        for (const TiXmlElement* u = m->FirstChildElement("User"); u;
             u = u->NextSiblingElement("User")) {
            if (Int(*u, "UserID") == userId) {
                return u;
            }
        }
    }
    return nullptr;
}

TEST_F(KxServerRoomTest, RequestsReachTheirAudience) {
    struct Case {
        const char* what;
        char sender;  // 'c' chair, 'a' ann
        const char* request;
        char receiver;
        int answer;
        const char* field;  // checked on the answer (or on its first child element named by
        const char* child;  // `child`, when given)
        const char* value;
    };
    // The cases run in order on the same two sessions. A case with a null request sends nothing
    // and waits for a further answer to the case before it, as with the ring after a call and the
    // release after a hang-up.
    const Case cases[] = {
        {"own user state", 'a',
         "<cmd id=\"6509\"><UserID val=\"$ANN\" /><DataState val=\"2\" /></cmd>", 'c', 6609,
         "DataState", nullptr, "2"},
        {"user state names its source", 'a',
         "<cmd id=\"6509\"><UserID val=\"$ANN\" /><AudioOutMute val=\"1\" /></cmd>", 'c', 6609,
         "SrcUserID", nullptr, "$ANN"},
        {"room state", 'c', "<cmd id=\"6510\"><Lock val=\"0\" /><Mode val=\"3\" /></cmd>", 'a',
         6610, "Mode", nullptr, "3"},
        {"chair request by the chairman", 'c',
         "<cmd id=\"6511\"><ChairRight val=\"2\" /><ChairPwd val=\"\" /></cmd>", 'a', 6609,
         "ManagerState", nullptr, "2"},
        {"layout", 'a', "<cmd id=\"6513\"><User val=\"$ANN\" /><Mode val=\"4\" /></cmd>", 'c', 6613,
         "Mode", nullptr, "4"},
        {"silence", 'c', "<cmd id=\"6514\"><SrcUserID val=\"1\" /></cmd>", 'a', 6614, "SrcUserID",
         nullptr, "$CHAIR"},
        {"subtitle to all", 'c',
         "<cmd id=\"6515\"><Duration val=\"9\" /><DstUser><UserID val=\"0\" /></DstUser>"
         "<Data><Content val=\"hello\" /></Data></cmd>",
         'a', 6615, "Content", "Data", "hello"},
        {"subtitle stop", 'c', "<cmd id=\"6550\" />", 'a', 6650, nullptr, nullptr, nullptr},
        {"file offer", 'a',
         "<cmd id=\"6516\"><DstUser><UserID val=\"$CHAIR\" /></DstUser><FileInfo>"
         "<Name val=\"a.txt\" /><Size val=\"3\" /></FileInfo></cmd>",
         'c', 6616, "Name", "FileInfo", "a.txt"},
        {"watermark", 'c', "<cmd id=\"6519\"><DataItem><ItemID val=\"0\" /></DataItem></cmd>", 'a',
         6619, "ItemID", "DataItem", "0"},
        {"operate rights", 'a',
         "<cmd id=\"6530\"><Operation val=\"1\" /><RightType val=\"2\" /><UserID val=\"$ANN\" />"
         "<RightIndex val=\"0\" /></cmd>",
         'c', 6630, "OccupiedUserID", nullptr, "$ANN"},
        {"role permission", 'c',
         "<cmd id=\"6532\"><RoleCode val=\"attendee\" /><Audio val=\"0\" /></cmd>", 'a', 6632,
         "Audio", nullptr, "0"},
        {"user permission", 'c',
         "<cmd id=\"6535\"><UserID val=\"$ANN\" /><Video val=\"0\" /></cmd>", 'a', 6635, "Video",
         nullptr, "0"},
        {"invite code", 'a', "<cmd id=\"6534\"><InviteCode val=\"1\" /></cmd>", 'a', 6634,
         "InviteCode", nullptr, "1001"},
        {"multi data sharer", 'c',
         "<cmd id=\"6538\"><EnableMultiDataSharer val=\"0\" /><Force val=\"1\" />"
         "<UserID val=\"$CHAIR\" /></cmd>",
         'a', 6638, "EnableMultiDataSharer", nullptr, "0"},
        {"language", 'a', "<cmd id=\"6540\"><UserID val=\"$ANN\" /><Language val=\"en\" /></cmd>",
         'c', 6640, "Language", nullptr, "en"},
        {"devices", 'a',
         "<cmd id=\"6508\"><UserID val=\"$ANN\" /><Audio><Operation val=\"1\" /><ID val=\"1\" />"
         "<Name val=\"Mic\" /></Audio></cmd>",
         'c', 6608, "Name", "Audio", "Mic"},
        {"departments", 'a', "<cmd id=\"6528\" />", 'a', 6628, "DeptEnd", nullptr, "1"},
        {"call a terminal", 'c',
         "<cmd id=\"6741\"><CallType val=\"2\" /><ReqCallInfo><CalleeUserID val=\"0\" />"
         "<CalleeNum val=\"5551234\" /><CalleeNickName val=\"desk\" /></ReqCallInfo></cmd>",
         'c', 6742, "CalleeNum", "ReqCallInfo", "5551234"},
        {"the terminal rings", 'c', nullptr, 'c', 6745, "CallState", nullptr, "1"},
        {"hang up", 'c',
         "<cmd id=\"6743\"><CallType val=\"2\" /><ReqCallList><CalleeNum val=\"5551234\" />"
         "</ReqCallList></cmd>",
         'c', 6744, "OprResult", nullptr, "0"},
        {"the call is released", 'c', nullptr, 'c', 6745, "CallState", nullptr, "3"},
        {"answer a call", 'c',
         "<cmd id=\"6746\"><CallType val=\"1\" /><CallerUserID val=\"77\" /><RoomID val=\"1001\" "
         "/></cmd>",
         'c', 6745, "CallState", nullptr, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.request) {
            ASSERT_TRUE(Who(c.sender).meeting->Send(Fill(c.request)));
        }
        auto answer = Who(c.receiver).meeting->WaitFor(static_cast<uint16_t>(c.answer));
        ASSERT_TRUE(answer);
        // A null field checks only that the answer arrived, as for the subtitle stop.
        if (!c.field) {
            continue;
        }
        const TiXmlElement* holder = c.child ? answer->FirstChildElement(c.child) : answer.get();
        ASSERT_TRUE(holder);
        // The expected value goes through Fill too, so "$ANN" compares with Ann's id; values
        // without a key pass through unchanged.
        EXPECT_EQ(Text(*holder, c.field), Fill(c.value));
    }
}

TEST_F(KxServerRoomTest, ChairRequestsFromOthersAreRefused) {
    const char* refused[] = {
        "<cmd id=\"6509\"><UserID val=\"$CHAIR\" /><DataState val=\"2\" /></cmd>",
        "<cmd id=\"6510\"><Lock val=\"1\" /></cmd>",
        "<cmd id=\"6514\"><SrcUserID val=\"$ANN\" /></cmd>",
        "<cmd id=\"6532\"><RoleCode val=\"attendee\" /><Audio val=\"0\" /></cmd>",
        "<cmd id=\"6535\"><UserID val=\"$CHAIR\" /><Video val=\"0\" /></cmd>",
        "<cmd id=\"6538\"><EnableMultiDataSharer val=\"0\" /><Force val=\"1\" /></cmd>",
        "<cmd id=\"6523\"><RoomInfo><Theme val=\"g\" /></RoomInfo></cmd>",
    };
    // All seven requests are sent before the marker. What a request makes the service send arrives
    // before a later chat, so the chair's stream up to the 6612 holds anything the refused
    // requests produced.
    for (const char* request : refused) {
        ann_.meeting->Send(Fill(request));
    }
    ann_.meeting->Send(kMarker);
    const std::vector<int> heard = IdsUntil(*chair_.meeting, 6612);
    // These are the relayed ids the seven requests would make, in order: user state, room state,
    // silence, role permission, user permission, multi data sharer and group room created.
    for (int id : {6609, 6610, 6614, 6632, 6635, 6638, 6623}) {
        EXPECT_EQ(std::count(heard.begin(), heard.end(), id), 0) << id;
    }

    // A user cannot make herself a manager with a user state.
    ann_.meeting->Send(
        Fill("<cmd id=\"6509\"><UserID val=\"$ANN\" /><ManagerState val=\"2\" />"
             "<DataState val=\"1\" /></cmd>"));
    // The state is still relayed, but without ManagerState. Only that field is dropped, not the
    // whole request, so DataState 1 arrives.
    auto state = chair_.meeting->WaitFor(6609);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->FirstChildElement("ManagerState"));
    EXPECT_EQ(Int(*state, "DataState"), 1);

    // Nor take the chair without its password (this room has none).
    ann_.meeting->Send("<cmd id=\"6511\"><ChairRight val=\"2\" /><ChairPwd val=\"x\" /></cmd>");
    auto chair = ann_.meeting->WaitFor(6611);
    ASSERT_TRUE(chair);
    // The answer repeats the ChairRight that was asked for, with a nonzero Result.
    EXPECT_EQ(Int(*chair, "ChairRight"), 2);
    EXPECT_NE(Int(*chair, "Result"), 0);
}

TEST_F(KxServerRoomTest, PermissionChangesReachLaterNewcomers) {
    // Both changes are sent before Late arrives. Waiting for Ann's 6635 shows the second change
    // was handled, and the first was sent before it.
    chair_.meeting->Send("<cmd id=\"6532\"><RoleCode val=\"attendee\" /><Audio val=\"0\" /></cmd>");
    chair_.meeting->Send(Fill("<cmd id=\"6535\"><UserID val=\"$ANN\" /><Video val=\"0\" /></cmd>"));
    ASSERT_TRUE(ann_.meeting->WaitFor(6635));

    // Knock stops once the room login is sent, so the login answer and the role table are read
    // here.
    Member late = Knock("Late", nullptr, 1001);
    ASSERT_TRUE(late.meeting->WaitFor(6601));
    auto roles = late.meeting->WaitFor(6631);
    ASSERT_TRUE(roles);
    const TiXmlElement* attendee = nullptr;
    for (const TiXmlElement* r = roles->FirstChildElement("Role"); r;
         r = r->NextSiblingElement("Role")) {
        if (Text(*r, "RoleCode") == "attendee") {
            attendee = r;
        }
    }
    ASSERT_TRUE(attendee);
    // The role change must show in the table a newcomer gets, not only in the 6632 the others
    // heard.
    EXPECT_EQ(Int(*attendee->FirstChildElement("Permissions"), "Audio"), 0);
    // A 6517 asks for the present users; the answer is a 6602 with one User entry each.
    late.meeting->Send("<cmd id=\"6517\" />");
    auto present = late.meeting->WaitFor(6602);
    ASSERT_TRUE(present);
    bool sawAnn = false;
    for (const TiXmlElement* u = present->FirstChildElement("User"); u;
         u = u->NextSiblingElement("User")) {
        if (Int(*u, "UserID") == ann_.userId) {
            sawAnn = true;
            ASSERT_TRUE(u->FirstChildElement("UserPermission"));
            EXPECT_EQ(Int(*u->FirstChildElement("UserPermission"), "Video"), 0);
        }
    }
    EXPECT_TRUE(sawAnn);
}

TEST_F(KxServerRoomTest, TheRoleTableStaysBoundedAndFitsInOneMessage) {
    testsupport::TraceCapture traces;
    Member early = Knock("Early", nullptr, 1001);
    auto before = early.meeting->WaitFor(6631);
    ASSERT_TRUE(before);
    // This is how many attendee permissions the room starts with; the first step fills the role
    // from here to exactly 128.
    const int held = static_cast<int>(PermissionsOf(*before, "attendee").size());
    ASSERT_LT(held, 128);

    struct Step {
        const char* what;
        std::string request;
        int changes;      // the 6632 the room hears
        const char* why;  // the refusal traced; null: accepted
    };
    // The steps build on each other. The second would add OneMore as the 129th name, so it is
    // refused whole and its Audio 0 is not heard either. Each long step adds 20 names of 1400
    // characters, about 28000 in all; the third such batch would push the table past one message
    // and is refused whole.
    const Step steps[] = {
        {"names up to the bound", SetRole("attendee", Names("Extra", 128 - held), 1), 128 - held,
         nullptr},
        {"a name past the bound beside a held one",
         "<cmd id=\"6532\"><RoleCode val=\"attendee\" /><Audio val=\"0\" /><OneMore val=\"1\" />"
         "</cmd>",
         0, "more than 128 permissions"},
        {"a held name", SetRole("attendee", {"Audio"}, 0), 1, nullptr},
        {"long names", SetRole("chairman", Names("LongA", 20, 1400), 1), 20, nullptr},
        {"more long names", SetRole("chairman", Names("LongB", 20, 1400), 1), 20, nullptr},
        {"long names past what a message carries", SetRole("chairman", Names("LongC", 20, 1400), 1),
         0, "would fit in no message"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Refusals are counted per step, so the capture starts empty each time.
        traces.Clear();
        chair_.meeting->Send(s.request);
        chair_.meeting->Send(Marker(s.what));
        // Reading the chair's own stream up to the marker keeps this step's messages from showing
        // up in the next step.
        UntilMarker(*chair_.meeting, s.what);
        EXPECT_EQ(CountOf(UntilMarker(*ann_.meeting, s.what), 6632), s.changes);
        const auto refusals = traces.Matching(Refusal(1001, 6532, chair_.userId));
        EXPECT_EQ(refusals.size(), s.why ? 1u : 0u);
        if (s.why && !refusals.empty()) {
            EXPECT_NE(refusals[0].find(s.why), std::string::npos) << refusals[0];
        }
    }

    // A newcomer hears the table the accepted changes made, whole in one message.
    Member late = Knock("Late", nullptr, 1001);
    auto roles = late.meeting->WaitFor(6631);
    ASSERT_TRUE(roles);
    EXPECT_TRUE(roles->FirstChildElement("RoleEnd"));
    auto attendee = PermissionsOf(*roles, "attendee");
    // A size of 128 means the role is full and the refused OneMore is absent; Audio is 0 from the
    // third step.
    EXPECT_EQ(attendee.size(), 128u);
    EXPECT_EQ(attendee["Audio"], 0);
    EXPECT_EQ(attendee.count("OneMore"), 0u);
    const auto chairman = PermissionsOf(*roles, "chairman");
    // The last LongB name shows that both accepted long steps were kept; the first LongC name
    // shows that the refused step left nothing behind.
    EXPECT_EQ(chairman.count(Names("LongB", 20, 1400).back()), 1u);
    EXPECT_EQ(chairman.count(Names("LongC", 1, 1400).front()), 0u);
}

TEST_F(KxServerRoomTest, GroupRoomsAreCreatedEnteredAndClosed) {
    chair_.meeting->Send(
        "<cmd id=\"6523\"><RoomInfo><Theme val=\"Breakout\" />"
        "<MaxUserCount val=\"5\" /><EnableJoin val=\"1\" /><EnableLeave val=\"1\" />"
        "</RoomInfo></cmd>");
    auto created = ann_.meeting->WaitFor(6623);
    ASSERT_TRUE(created);
    const TiXmlElement* info = created->FirstChildElement("RoomInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(Text(*info, "Theme"), "Breakout");
    // The RoomID read back is the new group's id, used for the invite and the close below.
    const int group = Int(*info, "RoomID");
    EXPECT_GT(group, 0);

    chair_.meeting->Send(Fill("<cmd id=\"6524\"><RoomID val=\"" + std::to_string(group) +
                              "\" /><User><ID val=\"$ANN\" /><Right val=\"0\" /></User></cmd>"));
    auto invite = ann_.meeting->WaitFor(6624);
    ASSERT_TRUE(invite);
    EXPECT_EQ(Int(*invite, "RoomID"), group);
    // The invitation points Ann back to the same server, on the loopback port the fixture listens
    // on.
    EXPECT_EQ(Text(*invite, "SrvAddr"), "tcp:127.0.0.1:" + std::to_string(port_));
    EXPECT_EQ(Int(*invite, "SrcUserID"), chair_.userId);

    // The invitation is a seat: Ann logs into the group room with it.
    auto inGroup = EnterGroupRoom(*invite, ann_, "ann").meeting;
    auto login = inGroup->WaitFor(6601);
    ASSERT_TRUE(login);
    EXPECT_EQ(Int(*login, "Result"), 0);
    EXPECT_EQ(Text(*login->FirstChildElement("RoomInfo"), "Name"), "Breakout");

    chair_.meeting->Send("<cmd id=\"6525\"><RoomID val=\"" + std::to_string(group) + "\" /></cmd>");
    auto closed = ann_.meeting->WaitFor(6625);
    ASSERT_TRUE(closed);
    EXPECT_EQ(Int(*closed, "RoomID"), group);
    // Closing the group room sends 6607 to its members and then ends their session.
    EXPECT_TRUE(inGroup->WaitFor(6607));
    EXPECT_TRUE(inGroup->WaitClosed());
}

TEST_F(KxServerRoomTest, AGroupRoomClosedFromInsideTellsTheRoomsThatRemain) {
    auto [group, inside] = OpenGroupRoom(chair_, "chair");
    ASSERT_TRUE(inside.meeting);

    // The chair closes the group room it is in, from inside it.
    inside.meeting->Send(CloseGroup(group));
    // A member that closes its own group room is told like any other member, and its session ends.
    EXPECT_TRUE(inside.meeting->WaitFor(6607));
    EXPECT_TRUE(inside.meeting->WaitClosed());
    // The main room remains and hears of it, once.
    for (Member* m : {&chair_, &ann_}) {
        auto closed = m->meeting->WaitFor(6625);
        ASSERT_TRUE(closed) << "user " << m->userId;
        EXPECT_EQ(Text(*closed, "RoomID"), group);
    }
    ann_.meeting->Send(Marker("after the close"));
    for (Member* m : {&chair_, &ann_}) {
        EXPECT_EQ(CountOf(UntilMarker(*m->meeting, "after the close"), 6625), 0);
    }
}

TEST_F(KxServerRoomTest, AGroupRoomAnswersOnlyToTheRoomItWasCreatedFrom) {
    // The chairman is in room 2002 too and opens a group room from there.
    Member other = Join("chair", "pw-chair", 2002);
    ASSERT_TRUE(other.meeting);
    auto [group, inside] = OpenGroupRoom(other, "chair");
    ASSERT_TRUE(inside.meeting);

    testsupport::TraceCapture traces;
    struct Case {
        const char* what;
        std::string request;
        int command;
        const char* why;  // the refusal traced; null: none
    };
    const char* foreign = "a group room of another room";
    const Case cases[] = {
        {"entering another room's group room", InviteInto(group, {chair_.userId, ann_.userId}),
         6524, foreign},
        {"closing another room's group room", CloseGroup(group), 6525, foreign},
        {"closing a group room that does not exist", CloseGroup("424242"), 6525, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        traces.Clear();
        // The chair of room 1001 sends each request; neither member of 1001 may hear an invitation
        // or a close.
        chair_.meeting->Send(c.request);
        chair_.meeting->Send(Marker(c.what));
        for (Member* m : {&chair_, &ann_}) {
            const auto heard = UntilMarker(*m->meeting, c.what);
            EXPECT_EQ(CountOf(heard, 6624), 0) << "user " << m->userId;
            EXPECT_EQ(CountOf(heard, 6625), 0) << "user " << m->userId;
        }
        const auto refusals = traces.Matching(Refusal(1001, c.command, chair_.userId));
        EXPECT_EQ(refusals.size(), c.why ? 1u : 0u);
        if (c.why && !refusals.empty()) {
            EXPECT_NE(refusals[0].find(c.why), std::string::npos) << refusals[0];
        }
    }

    // The group room and its room heard nothing of it; the room it came from still closes it.
    for (Member* m : {&other, &inside}) {
        m->meeting->Send(Marker("untouched"));
        const auto heard = UntilMarker(*m->meeting, "untouched");
        EXPECT_EQ(CountOf(heard, 6625), 0);
        EXPECT_EQ(CountOf(heard, 6607), 0);
    }
    // Room 2002, the room the group came from, can still close it.
    other.meeting->Send(CloseGroup(group));
    EXPECT_TRUE(inside.meeting->WaitFor(6607));
    auto closed = other.meeting->WaitFor(6625);
    ASSERT_TRUE(closed);
    EXPECT_EQ(Text(*closed, "RoomID"), group);
}

TEST_F(KxServerRoomTest, TheGroupRoomsOfARoomAreBounded) {
    testsupport::TraceCapture traces;
    // 65 group rooms are asked for at once. The room creates 64, answers with those and traces one
    // refusal, so a request past the bound is cut rather than dropped whole.
    chair_.meeting->Send(CreateGroups(65));
    auto created = ann_.meeting->WaitFor(6623);
    ASSERT_TRUE(created);
    std::vector<std::string> groups;
    for (const TiXmlElement* r = created->FirstChildElement("RoomInfo"); r;
         r = r->NextSiblingElement("RoomInfo")) {
        groups.push_back(Text(*r, "RoomID"));
    }
    EXPECT_EQ(groups.size(), 64u);
    EXPECT_EQ(traces.Matching(Refusal(1001, 6523, chair_.userId)).size(), 1u);

    struct Step {
        const char* what;
        std::string request;
        int created;  // rooms in the 6623 the room hears; 0: none heard
    };
    // With 64 open, one more is refused; a close frees one place; then asking for two yields one
    // room.
    const Step steps[] = {
        {"one more", CreateGroups(1), 0},
        {"a close frees a place", CloseGroup(groups.front()), 0},
        {"the freed place", CreateGroups(2), 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        chair_.meeting->Send(s.request);
        chair_.meeting->Send(Marker(s.what));
        UntilMarker(*chair_.meeting, s.what);
        const auto heard = UntilMarker(*ann_.meeting, s.what);
        const TiXmlElement* answer = FirstOf(heard, 6623);
        // A created count of 0 means no 6623 is heard at all, not an empty one.
        EXPECT_EQ(CountOf(heard, 6623), s.created > 0 ? 1 : 0);
        if (answer) {
            int rooms = 0;
            for (const TiXmlElement* r = answer->FirstChildElement("RoomInfo"); r;
                 r = r->NextSiblingElement("RoomInfo")) {
                ++rooms;
            }
            EXPECT_EQ(rooms, s.created);
        }
    }
}

TEST_F(KxServerRoomTest, GroupRoomsEndWithTheRoomTheyWereCreatedFrom) {
    struct Case {
        const char* what;
        const char* request;  // what ends room 2002; null: its last session drops
    };
    const Case cases[] = {
        {"its last user leaves",
         "<cmd id=\"6505\"><UserID val=\"$CHAIR\" /><RoomID val=\"2002\" /></cmd>"},
        {"it is closed", "<cmd id=\"6507\"><Reason val=\"0\" /></cmd>"},
        {"its last session drops", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case joins room 2002 afresh. The previous case ended it with the 6507 at its end,
        // so the room starts with no group rooms.
        Member main = Join("chair", "pw-chair", 2002);
        ASSERT_TRUE(main.meeting);
        auto [group, inside] = OpenGroupRoom(main, "chair");
        ASSERT_TRUE(inside.meeting);
        // A 6505 naming the chair makes the last user leave and a 6507 closes the room; with no
        // request, the only session drops instead.
        if (c.request) {
            main.meeting->Send(Fill(c.request));
        } else {
            main.meeting->Close();
        }
        EXPECT_TRUE(inside.meeting->WaitFor(6607));
        EXPECT_TRUE(inside.meeting->WaitClosed());

        // The room opened again has no group room left to enter.
        Member again = Join("chair", "pw-chair", 2002);
        ASSERT_TRUE(again.meeting);
        // Inviting into the ended group's id must produce no 6624.
        again.meeting->Send(InviteInto(group, {again.userId}));
        again.meeting->Send(Marker("again"));
        EXPECT_EQ(CountOf(UntilMarker(*again.meeting, "again"), 6624), 0);
        // And ends before the next case opens it.
        again.meeting->Send("<cmd id=\"6507\"><Reason val=\"0\" /></cmd>");
        EXPECT_TRUE(again.meeting->WaitClosed());
    }
}

TEST_F(KxServerRoomTest, EachDestinationHearsARequestOnce) {
    // 300 copies of the chair's id, plus 424242, an id that belongs to no one in the room.
    const std::string chairAgainAndAgain =
        Repeat("<UserID val=\"$CHAIR\" />", 300) + "<UserID val=\"424242\" />";
    struct Case {
        const char* what;
        char sender;
        std::string request;
        char receiver;
        int answer;
    };
    // Each request names its receiver 300 times, either in one list or across 300 lists.
    const Case cases[] = {
        {"relayed to a list", 'a',
         "<cmd id=\"6700\"><SrcUserID val=\"$ANN\" /><DstUserList>" + chairAgainAndAgain +
             "</DstUserList><msg id=\"6722\"><GUID val=\"{11111111-2222-3333-4444-555555555555}\" "
             "/></msg></cmd>",
         'c', 6700},
        {"file offered to a list", 'a',
         "<cmd id=\"6516\"><DstUser>" + chairAgainAndAgain +
             "</DstUser><FileInfo><Name val=\"a.txt\" /></FileInfo></cmd>",
         'c', 6616},
        {"file offered to many lists", 'a',
         "<cmd id=\"6516\">" + Repeat("<DstUser><UserID val=\"$CHAIR\" /></DstUser>", 300) +
             "<FileInfo><Name val=\"b.txt\" /></FileInfo></cmd>",
         'c', 6616},
        {"subtitle to a list", 'c',
         "<cmd id=\"6515\"><Duration val=\"9\" /><DstUser>" +
             Repeat("<UserID val=\"$ANN\" />", 300) +
             "</DstUser><Data><Content val=\"hi\" /></Data></cmd>",
         'a', 6615},
        {"chat naming its receiver again and again", 'a',
         "<cmd id=\"6512\">" + Repeat("<DstUserID val=\"$CHAIR\" />", 300) +
             "<Text val=\"once\" /></cmd>",
         'c', 6612},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Who(c.sender).meeting->Send(Fill(c.request)));
        Who(c.sender).meeting->Send(Marker(c.what));
        const auto heard = UntilMarker(*Who(c.receiver).meeting, c.what);
        // The sender's own stream is read to the marker too, so it starts clean for the next case.
        UntilMarker(*Who(c.sender).meeting, c.what);
        // Exactly one answer arrives despite the repeated naming, so each destination is counted
        // once.
        EXPECT_EQ(CountOf(heard, c.answer), 1);
    }
}

TEST_F(KxServerRoomTest, OperateRightsAreHeldByTheirSenderUntilReleased) {
    Member bob = Join("Bob", nullptr, 1001);  // neither a holder nor the chair
    ASSERT_TRUE(bob.meeting);
    auto who = [&](char c) -> Member& { return c == 'b' ? bob : Who(c); };
    // Builds a 6530. Operation 1 takes a right and 0 releases it, type and index pick the right,
    // and named is the UserID the request carries.
    const auto rights = [](int operation, int type, int index, int named) {
        return "<cmd id=\"6530\"><Operation val=\"" + std::to_string(operation) +
               "\" /><RightType val=\"" + std::to_string(type) + "\" /><UserID val=\"" +
               std::to_string(named) + "\" /><RightIndex val=\"" + std::to_string(index) +
               "\" /></cmd>";
    };
    struct Step {
        const char* what;
        char sender;
        int operation;
        int type;
        int index;
        char named;  // the user the request names
        bool granted;
        char holder;  // granted: the user the answer names
    };
    // The steps share state. Type 1 index 0 is taken by Ann, refused to the chair, refused for
    // release by Bob, released by Ann, taken by Bob and released by the chair; a second release
    // then finds it free. Index 1 shows that rights are held per index.
    const Step steps[] = {
        {"a take names its sender, whoever the request names", 'a', 1, 1, 0, 'c', true, 'a'},
        {"a held right is not taken from its holder", 'c', 1, 1, 0, 'c', false, 0},
        {"rights are held by type and index", 'c', 1, 1, 1, 'c', true, 'c'},
        {"only the holder or the chair releases", 'b', 0, 1, 0, 'a', false, 0},
        {"the holder releases", 'a', 0, 1, 0, 'a', true, 'a'},
        {"a free right is taken", 'b', 1, 1, 0, 'a', true, 'b'},
        {"the chair releases another user's right", 'c', 0, 1, 0, 'c', true, 'b'},
        {"a free right has nothing to release", 'c', 0, 1, 0, 'c', false, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Member& sender = who(s.sender);
        sender.meeting->Send(rights(s.operation, s.type, s.index, who(s.named).userId));
        sender.meeting->Send(Marker(s.what));
        for (Member* m : {&chair_, &ann_, &bob}) {
            SCOPED_TRACE(m->userId);
            const auto heard = UntilMarker(*m->meeting, s.what);
            // A refusal is answered to its sender alone; a granted change reaches everyone.
            if (!s.granted && m != &sender) {
                EXPECT_EQ(CountOf(heard, 6630), 0);
                continue;
            }
            ASSERT_EQ(CountOf(heard, 6630), 1);
            const TiXmlElement& answer = *FirstOf(heard, 6630);
            EXPECT_EQ(Int(answer, "Operation"), s.operation);
            EXPECT_EQ(Int(answer, "RightType"), s.type);
            EXPECT_EQ(Int(answer, "RightIndex"), s.index);
            if (s.granted) {
                EXPECT_EQ(Int(answer, "Result"), 0);
                // The answer names the holder. For a release, that is the user who held the right,
                // not the chair who released it.
                EXPECT_EQ(Int(answer, "OccupiedUserID"), who(s.holder).userId);
            } else {
                EXPECT_NE(Int(answer, "Result"), 0);
            }
        }
    }

    // A holder who leaves gives the right back, and the room hears of it.
    ann_.meeting->Send(rights(1, 2, 3, ann_.userId));
    ann_.meeting->Send(
        Fill("<cmd id=\"6505\"><UserID val=\"$ANN\" /><RoomID val=\"1001\" /></cmd>"));
    std::unique_ptr<TiXmlElement> released;
    // The loop also ends when WaitFor returns null, which leaves released empty and fails the
    // assert below.
    while (auto heard = bob.meeting->WaitFor(6630)) {
        if (Int(*heard, "Operation") == 0) {
            released = std::move(heard);
            break;
        }
    }
    ASSERT_TRUE(released);
    EXPECT_EQ(Int(*released, "Result"), 0);
    EXPECT_EQ(Int(*released, "RightType"), 2);
    EXPECT_EQ(Int(*released, "RightIndex"), 3);
    EXPECT_EQ(Int(*released, "OccupiedUserID"), ann_.userId);
    // The right Ann gave back on leaving is free for Bob to take.
    bob.meeting->Send(rights(1, 2, 3, bob.userId));
    auto taken = bob.meeting->WaitFor(6630);
    ASSERT_TRUE(taken);
    EXPECT_EQ(Int(*taken, "Result"), 0);
    EXPECT_EQ(Int(*taken, "OccupiedUserID"), bob.userId);
}

TEST_F(KxServerRoomTest, AUsersChannelsAreBoundedAndDeletesRemoveThem) {
    struct Kind {
        const char* name;
        int bound;
    };
    // The per-user bounds are 64 cameras and 8 microphones.
    for (const Kind kind : {Kind{"Video", 64}, Kind{"Audio", 8}}) {
        SCOPED_TRACE(kind.name);
        const int n = kind.bound;
        struct Step {
            const char* what;
            std::string request;
            int relayed;  // what the others hear when the request is accepted
            bool accepted;
            bool videoOnly = false;  // a microphone's state is kept without a declaration
        };
        // With n as the bound: n + 1 channels at once are refused whole; states for ids 100 and up
        // are relayed but add no channel; 0 to n - 1 fill the bound; n is refused; deleting 0
        // frees the place n then takes, leaving 1 to n; and channel 5 is opened. The
        // undeclared-state step runs for cameras only.
        const Step steps[] = {
            {"one channel past the bound at once", Devices(kind.name, 0, n + 1, 1), 6608, false},
            {"states of channels Ann does not have", DeviceStates(kind.name, 100, n), 6609, true,
             true},
            {"channels up to the bound", Devices(kind.name, 0, n, 1), 6608, true},
            {"a channel past the bound", Devices(kind.name, n, 1, 1), 6608, false},
            {"a delete", Devices(kind.name, 0, 1, 3), 6608, true},
            {"the place the delete freed", Devices(kind.name, n, 1, 1), 6608, true},
            {"the state of a channel Ann has", DeviceStates(kind.name, 5, 1), 6609, true},
        };
        for (const Step& s : steps) {
            if (s.videoOnly && std::string(kind.name) != "Video") {
                continue;
            }
            SCOPED_TRACE(s.what);
            ann_.meeting->Send(Fill(s.request));
            ann_.meeting->Send(Marker(s.what));
            // An accepted request produces exactly one relayed message; a refused one produces
            // none.
            EXPECT_EQ(CountOf(UntilMarker(*chair_.meeting, s.what), s.relayed), s.accepted ? 1 : 0);
        }

        // A newcomer hears of the channels Ann has: 1 to the bound, channel 5 open.
        Member late = Join(std::string("Late") + kind.name, nullptr, 1001);
        late.meeting->Send(Marker("late"));
        const auto heard = UntilMarker(*late.meeting, "late");
        const TiXmlElement* ann = EntryOf(heard, ann_.userId);
        ASSERT_TRUE(ann);
        std::vector<int> ids;
        for (const TiXmlElement* c = ann->FirstChildElement(kind.name); c;
             c = c->NextSiblingElement(kind.name)) {
            ids.push_back(Int(*c, "ID"));
            // Only channel 5 was opened, so every other channel reports State 0.
            EXPECT_EQ(Int(*c, "State"), ids.back() == 5 ? 2 : 0) << ids.back();
        }
        // The expected ids are 1 to n, in order, filled by std::iota: channel 0 was deleted and
        // channel n was added.
        std::vector<int> expected(static_cast<std::size_t>(n));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(ids, expected);
    }
}

// Clients set their microphone's state without declaring the microphone: the room keeps the
// state all the same, so that a newcomer hears who already speaks; past the room's bound on a
// user's microphones such a state is refused like a declaration.
TEST_F(KxServerRoomTest, AMicrophonesStateIsKeptWithoutItsDeclaration) {
    // Microphone 0 is set speaking without a declaration and is relayed. Setting 1 to 8 would give
    // Ann 9 microphones against a bound of 8, so that request is refused whole.
    ann_.meeting->Send(Fill(DeviceStates("Audio", 0, 1)));
    ann_.meeting->Send(Marker("speaking"));
    EXPECT_EQ(CountOf(UntilMarker(*chair_.meeting, "speaking"), 6609), 1);
    ann_.meeting->Send(Fill(DeviceStates("Audio", 1, 8)));
    ann_.meeting->Send(Marker("too many"));
    EXPECT_EQ(CountOf(UntilMarker(*chair_.meeting, "too many"), 6609), 0);

    Member late = Join("Late", nullptr, 1001);
    late.meeting->Send(Marker("late"));
    const auto heard = UntilMarker(*late.meeting, "late");
    const TiXmlElement* ann = EntryOf(heard, ann_.userId);
    ASSERT_TRUE(ann);
    std::vector<std::pair<int, int>> microphones;
    for (const TiXmlElement* c = ann->FirstChildElement("Audio"); c;
         c = c->NextSiblingElement("Audio")) {
        microphones.emplace_back(Int(*c, "ID"), Int(*c, "State"));
    }
    // The newcomer sees microphone 0 speaking and nothing from the refused request.
    EXPECT_EQ(microphones, (std::vector<std::pair<int, int>>{{0, 2}}));
}

TEST_F(KxServerRoomTest, TerminalCallsAreBoundedAndForgottenWithTheirCaller) {
    struct Step {
        const char* what;
        std::string request;
        int answer;
        const char* field;  // of the answer: `value` when accepted, another value when refused
        int value;
        bool accepted;
        int rings;
    };
    // The steps run in order. 65 calls are refused whole; 64 calls ring; 5551 placed again rings
    // but takes no new place; 55564 is refused; answering 77 is refused because answered calls
    // count against the same 64; hanging up 5550 frees a place that answering 77 then takes.
    const Step steps[] = {
        {"65 calls at once", Calls(0, 65), 6742, "OprResult", 0, false, 0},
        {"64 calls", Calls(0, 64), 6742, "OprResult", 0, true, 64},
        {"a call placed again rings again without counting twice", Calls(1, 1), 6742, "OprResult",
         0, true, 1},
        {"a call more", Calls(64, 1), 6742, "OprResult", 0, false, 0},
        {"an answered call counts too", kAnswerCall, 6745, "CallState", 2, false, 0},
        {"a hang-up", HangUp("5550"), 6744, "OprResult", 0, true, 0},
        {"the place the hang-up freed", kAnswerCall, 6745, "CallState", 2, true, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ann_.meeting->Send(s.request);
        ann_.meeting->Send(Marker(s.what));
        const auto heard = UntilMarker(*ann_.meeting, s.what);
        const TiXmlElement* answer = FirstOf(heard, s.answer);
        ASSERT_TRUE(answer);
        // Accepted means the field equals value; refused means it holds any other value.
        EXPECT_EQ(Int(*answer, s.field) == s.value, s.accepted);
        // Each placed call that rings makes one 6745 with CallState 1; refusals and the answered
        // call ring nothing.
        EXPECT_EQ(CallStates(heard, 1), s.rings);
    }

    // Ann's calls end with her: the chair finds none of them to hang up.
    ann_.meeting->Send(
        Fill("<cmd id=\"6505\"><UserID val=\"$ANN\" /><RoomID val=\"1001\" /></cmd>"));
    // Ann's leaving, heard by the chair as a 6605, ends her calls. 5551 was placed and 77
    // answered, and neither can be hung up afterwards.
    ASSERT_TRUE(chair_.meeting->WaitFor(6605));
    for (const char* number : {"5551", "77"}) {
        SCOPED_TRACE(number);
        chair_.meeting->Send(HangUp(number));
        auto answer = chair_.meeting->WaitFor(6744);
        ASSERT_TRUE(answer);
        EXPECT_NE(Int(*answer, "OprResult"), 0);
    }
}

TEST_F(KxServerRoomTest, ACallIsHungUpByTheUserWhoHoldsItOrTheChair) {
    Member bob = Join("Bob", nullptr, 1001);  // neither a caller nor the chair
    ASSERT_TRUE(bob.meeting);
    ann_.meeting->Send(Calls(0, 2));  // 5550 and 5551
    ann_.meeting->Send(kAnswerCall);  // 77
    ann_.meeting->Send(Marker("calls"));
    // Ann reads up to the marker so the calls are set up before the steps and their messages stay
    // out of the steps' streams.
    UntilMarker(*ann_.meeting, "calls");

    // The capture is created after the calls, so only the steps' traces are caught.
    testsupport::TraceCapture traces;
    auto who = [&](char c) -> Member& { return c == 'b' ? bob : Who(c); };
    struct Step {
        const char* what;
        char sender;
        const char* number;
        bool hungUp;
    };
    const Step steps[] = {
        {"another user's placed call", 'b', "5550", false},
        {"another user's answered call", 'b', "77", false},
        {"the caller's own call", 'a', "5550", true},
        {"the chair hangs up another user's call", 'c', "5551", true},
        {"the answerer's own call", 'a', "77", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        traces.Clear();
        Member& sender = who(s.sender);
        sender.meeting->Send(HangUp(s.number));
        sender.meeting->Send(Marker(s.what));
        // A released call is heard by all three members; the 6744 answer is checked only for the
        // sender.
        for (Member* m : {&chair_, &ann_, &bob}) {
            SCOPED_TRACE(m->userId);
            const auto heard = UntilMarker(*m->meeting, s.what);
            EXPECT_EQ(CallStates(heard, 3), s.hungUp ? 1 : 0);
            if (m != &sender) {
                continue;
            }
            const TiXmlElement* answer = FirstOf(heard, 6744);
            ASSERT_TRUE(answer);
            EXPECT_EQ(Text(*answer, "CalleeNum"), s.number);
            EXPECT_EQ(Int(*answer, "OprResult") == 0, s.hungUp);
        }
        // Each refused hang-up is traced once under the sender's id; a granted one traces nothing.
        EXPECT_EQ(traces.Matching(Refusal(1001, 6743, sender.userId)).size(), s.hungUp ? 0u : 1u);
    }
}

TEST_F(KxServerRoomTest, ARequestThatWouldMakeAUserEntryTooLargeIsRefused) {
    testsupport::TraceCapture traces;
    // 40000 characters: one such value fits in a user's entry, but two together do not.
    const std::string big(40000, 'x');
    struct Step {
        const char* what;
        std::string request;
        int relayed;
        bool accepted;
    };
    // The steps run in order. The long language is accepted. A long name or a long camera name
    // beside it would make Ann's entry too large, so both are refused. A short language then frees
    // room, and the long name is accepted on its own.
    const Step steps[] = {
        {"a long language",
         "<cmd id=\"6540\"><UserID val=\"$ANN\" /><Language val=\"" + big + "\" /></cmd>", 6640,
         true},
        {"a long name beside it",
         "<cmd id=\"6509\"><UserID val=\"$ANN\" /><Info><DisplayName val=\"" + big +
             "\" /></Info></cmd>",
         6609, false},
        {"a long camera name beside it",
         "<cmd id=\"6508\"><UserID val=\"$ANN\" /><Video><Operation val=\"1\" /><ID val=\"1\" />"
         "<Name val=\"" +
             big + "\" /></Video></cmd>",
         6608, false},
        {"a short language",
         "<cmd id=\"6540\"><UserID val=\"$ANN\" /><Language val=\"en\" /></cmd>", 6640, true},
        {"the long name alone",
         "<cmd id=\"6509\"><UserID val=\"$ANN\" /><Info><DisplayName val=\"" + big +
             "\" /></Info></cmd>",
         6609, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        traces.Clear();
        ann_.meeting->Send(Fill(s.request));
        ann_.meeting->Send(Marker(s.what));
        EXPECT_EQ(CountOf(UntilMarker(*chair_.meeting, s.what), s.relayed), s.accepted ? 1 : 0);
        // The request's id is its relayed message's less 100.
        const std::string refusal = "command " + std::to_string(s.relayed - 100) + " of user " +
                                    std::to_string(ann_.userId) + " refused";
        EXPECT_EQ(traces.Matching(refusal).size(), s.accepted ? 0u : 1u);
    }

    // What was refused changed nothing.
    Member late = Join("Late", nullptr, 1001);
    late.meeting->Send(Marker("late"));
    const auto heard = UntilMarker(*late.meeting, "late");
    const TiXmlElement* ann = EntryOf(heard, ann_.userId);
    ASSERT_TRUE(ann);
    // The newcomer's entry holds the last accepted name and language, and no camera from the
    // refused 6508.
    EXPECT_EQ(Text(*ann, "DisplayName"), big);
    EXPECT_EQ(Text(*ann, "Language"), "en");
    EXPECT_FALSE(ann->FirstChildElement("Video"));

    // A name too long to be announced is refused at the room login.
    Member huge = Knock(std::string(40000, 'g'), nullptr, 1001);
    ASSERT_TRUE(huge.meeting);
    auto refused = huge.meeting->WaitFor(6601);
    ASSERT_TRUE(refused);
    EXPECT_NE(Int(*refused, "Result"), 0);
}

TEST_F(KxServerRoomTest, AChatNamingAnotherSenderGoesOutInItsSendersNameAndIsTraced) {
    testsupport::TraceCapture traces;
    struct Case {
        const char* what;
        const char* named;  // the request's SrcUserID; null: none
        bool traced;
    };
    const Case cases[] = {
        {"naming the chair", "$CHAIR", true},
        {"naming a stranger", "999", true},
        {"naming its sender", "$ANN", false},
        {"naming nobody", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        traces.Clear();
        // When no source is named, the request carries no SrcUserID at all.
        const std::string source =
            c.named ? std::string("<SrcUserID val=\"") + c.named + "\" />" : std::string();
        ann_.meeting->Send(Fill("<cmd id=\"6512\">" + source +
                                "<DstUserID val=\"$CHAIR\" /><Text val=\"" + c.what +
                                "\" /></cmd>"));
        auto chat = chair_.meeting->WaitFor(6612);
        ASSERT_TRUE(chat);
        EXPECT_EQ(Text(*chat, "Text"), c.what);
        // Whatever the request names, the chat goes out with Ann's id as its source.
        EXPECT_EQ(Int(*chat, "SrcUserID"), ann_.userId);
        const auto lines = traces.Matching("chat of user " + std::to_string(ann_.userId));
        // A trace line is written only when the named id is another user's; naming oneself or
        // nobody writes none.
        ASSERT_EQ(lines.size(), c.traced ? 1u : 0u);
        if (c.traced) {
            EXPECT_NE(lines[0].find("SrcUserID " + Fill(c.named)), std::string::npos) << lines[0];
        }
    }
}

}  // namespace
}  // namespace kxserver::test
