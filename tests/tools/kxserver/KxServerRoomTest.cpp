// Room requests of kxserver: who hears what, and what needs the chair.
#include <algorithm>

#include "KxServerFixture.h"

namespace kxserver::test {
namespace {

class KxServerRoomTest : public KxServerFixture {
protected:
    void SetUp() override {
        KxServerFixture::SetUp();
        chair_ = Join("chair", "pw-chair", 1001);
        ann_ = Join("ann", "pw-ann", 1001);
        ASSERT_TRUE(chair_.meeting && ann_.meeting);
        ASSERT_TRUE(chair_.meeting->WaitFor(6602));
    }

    std::string Fill(std::string xml) const {
        for (auto [key, id] :
             {std::pair{"$CHAIR", chair_.userId}, std::pair{"$ANN", ann_.userId}}) {
            for (auto at = xml.find(key); at != std::string::npos; at = xml.find(key)) {
                xml.replace(at, std::string(key).size(), std::to_string(id));
            }
        }
        return xml;
    }

    Member& Who(char who) { return who == 'c' ? chair_ : ann_; }

    Member chair_;
    Member ann_;
};

const char kMarker[] = "<cmd id=\"6512\"><DstUserID val=\"0\" /><Text val=\"marker\" /></cmd>";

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
        if (!c.field) {
            continue;
        }
        const TiXmlElement* holder = c.child ? answer->FirstChildElement(c.child) : answer.get();
        ASSERT_TRUE(holder);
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
    for (const char* request : refused) {
        ann_.meeting->Send(Fill(request));
    }
    ann_.meeting->Send(kMarker);
    const std::vector<int> heard = IdsUntil(*chair_.meeting, 6612);
    for (int id : {6609, 6610, 6614, 6632, 6635, 6638, 6623}) {
        EXPECT_EQ(std::count(heard.begin(), heard.end(), id), 0) << id;
    }

    // A user cannot make herself a manager with a user state.
    ann_.meeting->Send(
        Fill("<cmd id=\"6509\"><UserID val=\"$ANN\" /><ManagerState val=\"2\" />"
             "<DataState val=\"1\" /></cmd>"));
    auto state = chair_.meeting->WaitFor(6609);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->FirstChildElement("ManagerState"));
    EXPECT_EQ(Int(*state, "DataState"), 1);

    // Nor take the chair without its password (this room has none).
    ann_.meeting->Send("<cmd id=\"6511\"><ChairRight val=\"2\" /><ChairPwd val=\"x\" /></cmd>");
    auto chair = ann_.meeting->WaitFor(6611);
    ASSERT_TRUE(chair);
    EXPECT_EQ(Int(*chair, "ChairRight"), 2);
    EXPECT_NE(Int(*chair, "Result"), 0);
}

TEST_F(KxServerRoomTest, PermissionChangesReachLaterNewcomers) {
    chair_.meeting->Send("<cmd id=\"6532\"><RoleCode val=\"attendee\" /><Audio val=\"0\" /></cmd>");
    chair_.meeting->Send(Fill("<cmd id=\"6535\"><UserID val=\"$ANN\" /><Video val=\"0\" /></cmd>"));
    ASSERT_TRUE(ann_.meeting->WaitFor(6635));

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
    EXPECT_EQ(Int(*attendee->FirstChildElement("Permissions"), "Audio"), 0);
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
    const int group = Int(*info, "RoomID");
    EXPECT_GT(group, 0);

    chair_.meeting->Send(Fill("<cmd id=\"6524\"><RoomID val=\"" + std::to_string(group) +
                              "\" /><User><ID val=\"$ANN\" /><Right val=\"0\" /></User></cmd>"));
    auto invite = ann_.meeting->WaitFor(6624);
    ASSERT_TRUE(invite);
    EXPECT_EQ(Int(*invite, "RoomID"), group);
    EXPECT_EQ(Text(*invite, "SrvAddr"), "tcp:127.0.0.1:" + std::to_string(port_));
    EXPECT_EQ(Int(*invite, "SrcUserID"), chair_.userId);

    // The invitation is a seat: Ann logs into the group room with it.
    TiXmlElement seat("cmd");
    seat.InsertEndChild(*invite->FirstChildElement("Token"));
    seat.InsertEndChild(*invite->FirstChildElement("RoomSrvNodeID"));
    TiXmlElement room("RealRoomID");
    room.SetAttribute("val", group);
    seat.InsertEndChild(room);
    TiXmlElement user("RoomUserID");
    user.SetAttribute("val", ann_.userId);
    seat.InsertEndChild(user);
    auto inGroup = MeetingLogin(seat, "ann");
    auto login = inGroup->WaitFor(6601);
    ASSERT_TRUE(login);
    EXPECT_EQ(Int(*login, "Result"), 0);
    EXPECT_EQ(Text(*login->FirstChildElement("RoomInfo"), "Name"), "Breakout");

    chair_.meeting->Send("<cmd id=\"6525\"><RoomID val=\"" + std::to_string(group) + "\" /></cmd>");
    auto closed = ann_.meeting->WaitFor(6625);
    ASSERT_TRUE(closed);
    EXPECT_EQ(Int(*closed, "RoomID"), group);
    EXPECT_TRUE(inGroup->WaitFor(6607));
    EXPECT_TRUE(inGroup->WaitClosed());
}

}  // namespace
}  // namespace kxserver::test
