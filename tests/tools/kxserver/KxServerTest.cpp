// kxserver driven through the real transport by raw protocol clients.
#include <algorithm>

#include "KxServerFixture.h"
#include "platform/net/MediaPacket.h"

namespace kxserver::test {
namespace {

using KxServerTest = KxServerFixture;

std::string ChatTo(int src, int dst, const std::string& text) {
    return "<cmd id=\"6512\"><SrcUserID val=\"" + std::to_string(src) + "\" /><DstUserID val=\"" +
           std::to_string(dst) + "\" /><Color val=\"0\" /><Text val=\"" + text + "\" /></cmd>";
}

// Linear search over command ids collected by IdsUntil. It is used to check whether a command
// arrived before a marker.
bool Contains(const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A raw client on the entrance application id sends the version request (1000). The answer (1100)
// must carry the platform, version and configuration-centre values of the fixture's deployment.
TEST_F(KxServerTest, EntranceAnswersWhereTheServiceLives) {
    RawClient entrance;
    // Open returns 0 once a session for application id 8 is set up. A nonzero value stops the test
    // here, since nothing after it could be checked.
    ASSERT_EQ(entrance.Open(port_, 8), 0);
    entrance.Send(
        "<cmd id=\"1000\" ver=\"1.0\"><TerminalType val=\"1\" />"
        "<ClientVersion val=\"1.0\" /><DeviceID val=\"dev\" /></cmd>");
    // WaitFor skips other commands and yields nothing on timeout, so the ASSERT guards every
    // dereference below.
    auto answer = entrance.WaitFor(1100);
    ASSERT_TRUE(answer);
    EXPECT_EQ(Text(*answer, "PlatformType"), "kx-test");
    EXPECT_EQ(Text(*answer, "Version"), "7.1");
    EXPECT_EQ(Text(*answer, "ConfigCenterAddr"), "https://cc.example:8443/conf");
    EXPECT_EQ(Text(*answer, "ConfigCenterResolve"), "1:10.0.0.1,10.0.0.2");
}

// Walks the whole client path on one server: front login, room list, seat, meeting login. It
// checks that each answer carries the room, role, function and translation data of the deployment.
TEST_F(KxServerTest, FullJoinCarriesTheDeploymentsRoomData) {
    RawClient front;
    ASSERT_EQ(FrontLogin(front, "ann", "pw-ann"), 0);

    // Asks for the full room list without descriptions; the answer (30003) is expected to list
    // every deployed room.
    front.Send(
        "<cmd id=\"30002\" ver=\"2.0\"><IsGetAllList val=\"1\" /><IsGetRoomDesc val=\"0\" "
        "/></cmd>");
    auto rooms = front.WaitFor(30003);
    ASSERT_TRUE(rooms);
    EXPECT_EQ(Int(*rooms, "Result"), 0);
    EXPECT_FALSE(Text(*rooms, "RoomNodeID").empty());
    std::vector<int> listed;
    for (const TiXmlElement* r = rooms->FirstChildElement("RoomInfo"); r;
         r = r->NextSiblingElement("RoomInfo")) {
        listed.push_back(Int(*r, "RoomID"));
    }
    // The rooms come back in deployment order (1001, 2002, 3003), so a re-sorted or filtered list
    // fails here.
    EXPECT_EQ(listed, (std::vector<int>{1001, 2002, 3003}));

    // Seat takes room 1001 without a room password. Its answer holds the token and the server that
    // the meeting login uses.
    auto seat = Seat(front, 1001);
    ASSERT_TRUE(seat);
    ASSERT_EQ(Int(*seat, "Result"), 0);
    EXPECT_EQ(Int(*seat, "RealRoomID"), 1001);
    EXPECT_EQ(Int(*seat, "RoomID"), 1001);
    EXPECT_GT(Int(*seat, "RoomUserID"), 0);
    // The token is checked only by its length of 32 characters.
    EXPECT_EQ(Text(*seat, "Token").size(), 32u);
    const TiXmlElement* server = seat->FirstChildElement("Server");
    ASSERT_TRUE(server);
    // The meeting server named in the seat is this same server on the fixture's port, so the front
    // and meeting applications share one listening port.
    EXPECT_EQ(Text(*server, "SrvAddr"), "tcp:127.0.0.1:" + std::to_string(port_));
    EXPECT_FALSE(Text(*server, "SrvName").empty());

    // MeetingLogin opens a second session from the seat. Everything below is read from that
    // session in arrival order.
    auto meeting = MeetingLogin(*seat, "ann");
    auto login = meeting->WaitFor(6601);
    ASSERT_TRUE(login);
    EXPECT_EQ(Int(*login, "Result"), 0);
    EXPECT_STREQ(login->Attribute("ver"), "3.0");
    EXPECT_EQ(Int(*login, "SupportKSP"), 1);
    const TiXmlElement* info = login->FirstChildElement("RoomInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(Text(*info, "Name"), "Open room");
    EXPECT_EQ(Int(*info, "Lock"), 0);
    const TiXmlElement* config = info->FirstChildElement("RoomConfig");
    ASSERT_TRUE(config);
    EXPECT_EQ(Int(*config, "VideoWidth"), 1280);
    EXPECT_STREQ(config->Attribute("Layout"), "ALL,W1");
    const TiXmlElement* user = login->FirstChildElement("UserInfo");
    ASSERT_TRUE(user);
    EXPECT_EQ(Text(*user, "DisplayName"), "Ann");
    EXPECT_EQ(Text(*user, "Role"), "attendee");
    const TiXmlElement* av = login->FirstChildElement("AVServer");
    ASSERT_TRUE(av);
    EXPECT_EQ(Int(*av, "AppID"), 30);
    EXPECT_EQ(Int(*av, "CheckCode"), 7);
    EXPECT_EQ(Text(*av, "Addr"), "tcp:127.0.0.1:1090;");
    // The room has audio: the Guid is the media relay's credential for this login.
    EXPECT_TRUE(platform::net::ParseMediaCredential(Text(*av, "Guid")));
    EXPECT_NE(Text(*av, "Guid"), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

    // Next takes the very next message without skipping. The server must send the role list (6631)
    // right after the login answer, then 6639, then 6641; anything in between fails the command-id
    // ASSERT.
    auto roles = meeting->Next();
    ASSERT_TRUE(roles);
    ASSERT_EQ(CmdOf(*roles), 6631);
    EXPECT_TRUE(roles->FirstChildElement("RoleEnd"));
    std::vector<std::string> codes;
    for (const TiXmlElement* r = roles->FirstChildElement("Role"); r;
         r = r->NextSiblingElement("Role")) {
        codes.push_back(Text(*r, "RoleCode"));
        EXPECT_TRUE(r->FirstChildElement("Permissions"));
    }
    // Both roles of the deployment appear, chairman first, and each one carries a Permissions
    // element.
    EXPECT_EQ(codes, (std::vector<std::string>{"chairman", "attendee"}));

    auto functions = meeting->Next();
    ASSERT_TRUE(functions);
    ASSERT_EQ(CmdOf(*functions), 6639);
    EXPECT_TRUE(functions->FirstChildElement("End"));
    const TiXmlElement* audio = functions->FirstChildElement("Audio");
    ASSERT_TRUE(audio);
    EXPECT_STREQ(audio->Attribute("val"), "1");
    ASSERT_TRUE(audio->FirstChildElement("Attr"));
    // Values are compared as text, so the expected value is the string "5", not the number.
    EXPECT_EQ(Text(*audio->FirstChildElement("Attr"), "MaxCount"), "5");
    ASSERT_TRUE(audio->FirstChildElement("Chat"));
    EXPECT_STREQ(audio->FirstChildElement("Chat")->Attribute("val"), "0");

    auto translation = meeting->Next();
    ASSERT_TRUE(translation);
    ASSERT_EQ(CmdOf(*translation), 6641);
    EXPECT_TRUE(translation->FirstChildElement("End"));
    const TiXmlElement* language = translation->FirstChildElement("Language");
    ASSERT_TRUE(language);
    EXPECT_EQ(Text(*language, "SrcCode"), "zh");
    EXPECT_EQ(Text(*language, "DstDesc"), "English");
}

// Each case runs on a fresh front connection, so one refusal cannot affect the next. SCOPED_TRACE
// names the case that failed.
TEST_F(KxServerTest, RefusedFrontRequestsAnswerANonZeroResult) {
    struct Case {
        const char* what;
        const char* user;
        const char* password;  // null: anonymous
        int room;              // 0: the login itself must be refused
        const char* roomPassword;
    };
    const Case cases[] = {
        {"wrong password", "ann", "nope", 0, ""},
        {"unknown account", "nobody", "pw", 0, ""},
        {"anonymous into a members' room", "guest", nullptr, 3003, "s3cret"},
        {"account not among the members", "outsider", "pw-out", 3003, "s3cret"},
        {"wrong room password", "ann", "pw-ann", 3003, "wrong"},
        {"no such room", "ann", "pw-ann", 4040, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient front;
        const int login = FrontLogin(front, c.user, c.password);
        // A room of 0 marks the cases refused at login itself, where no seat is tried.
        if (c.room == 0) {
            EXPECT_NE(login, 0);
            continue;
        }
        ASSERT_EQ(login, 0);
        auto seat = Seat(front, c.room, c.roomPassword);
        ASSERT_TRUE(seat);
        EXPECT_NE(Int(*seat, "Result"), 0);
        // A refused seat must have no Token element, so no meeting login can follow from it.
        EXPECT_FALSE(seat->FirstChildElement("Token"));
    }
}

// Runs four meeting logins against one seat of the password-protected room 3003, in an order that
// matters. The wrong password comes before the real login to show it leaves the token unspent, and
// the last try reuses the token after it was spent.
TEST_F(KxServerTest, MeetingLoginChecksTokenAndRoomPassword) {
    RawClient front;
    ASSERT_EQ(FrontLogin(front, "ann", "pw-ann"), 0);
    auto seat = Seat(front, 3003, "s3cret");
    ASSERT_TRUE(seat);
    ASSERT_EQ(Int(*seat, "Result"), 0);

    // TinyXML's copy constructor copies the whole element. The forged seat therefore keeps the
    // real server and room and differs only in its Token value.
    TiXmlElement forged(*seat);
    forged.FirstChildElement("Token")->SetAttribute("val", "00000000000000000000000000000000");

    struct Attempt {
        const char* what;
        const TiXmlElement* seat;
        const char* roomPassword;
        bool accepted;
    };
    const Attempt attempts[] = {
        // A wrong room password is refused and does not spend the token.
        {"wrong room password", seat.get(), "guess", false},
        {"forged token", &forged, "s3cret", false},
        {"the real seat", seat.get(), "s3cret", true},
        // The token was good for one login.
        {"the seat again", seat.get(), "s3cret", false},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.what);
        // Each attempt opens its own meeting session, and every one, refused or not, must still
        // get a 6601 answer.
        auto meeting = MeetingLogin(*a.seat, "ann", a.roomPassword);
        auto answer = meeting->WaitFor(6601);
        ASSERT_TRUE(answer);
        // Acceptance is compared as a boolean: Result 0 counts as accepted, and any other value as
        // refused.
        EXPECT_EQ(Int(*answer, "Result") == 0, a.accepted);
    }
}

// Alice and Bob join room 1001 and each learns of the other through 6602. Bob's explicit leave
// (6505) and Carol's closed connection both reach Alice as 6605 naming the user who left.
TEST_F(KxServerTest, ClientsSeeEachOtherEnterAndLeave) {
    Member alice = Join("Alice", nullptr, 1001);
    Member bob = Join("Bob", nullptr, 1001);

    // The newcomer's 6602 lists the users already present (only Alice), while Alice's 6602 lists
    // the newcomer.
    auto present = bob.meeting->WaitFor(6602);
    ASSERT_TRUE(present);
    EXPECT_EQ(UsersOf(*present), std::vector<int>{alice.userId});
    EXPECT_EQ(Text(*present->FirstChildElement("User"), "DisplayName"), "Alice");
    auto entered = alice.meeting->WaitFor(6602);
    ASSERT_TRUE(entered);
    EXPECT_EQ(UsersOf(*entered), std::vector<int>{bob.userId});
    EXPECT_EQ(Text(*entered->FirstChildElement("User"), "DisplayName"), "Bob");
    EXPECT_EQ(Int(*entered->FirstChildElement("User"), "TerminalType"), 1);
    EXPECT_EQ(Int(*entered->FirstChildElement("User"), "DataState"), 0);
    EXPECT_EQ(Int(*entered->FirstChildElement("User"), "VNCState"), 0);

    // The server acts on the leave even with an empty RoomSrvNodeID.
    bob.meeting->Send("<cmd id=\"6505\"><UserID val=\"" + std::to_string(bob.userId) +
                      "\" /><RoomID val=\"1001\" /><RoomSrvNodeID val=\"\" /></cmd>");
    auto left = alice.meeting->WaitFor(6605);
    ASSERT_TRUE(left);
    EXPECT_EQ(Int(*left, "UserID"), bob.userId);

    // A dropped session leaves the room the same way.
    Member carol = Join("Carol", nullptr, 1001);
    auto carolIn = alice.meeting->WaitFor(6602);
    ASSERT_TRUE(carolIn);
    EXPECT_EQ(UsersOf(*carolIn), std::vector<int>{carol.userId});
    // Closing the connection without sending a leave must have the same effect on the others as
    // 6505.
    carol.meeting->Close();
    auto dropped = alice.meeting->WaitFor(6605);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(Int(*dropped, "UserID"), carol.userId);
}

// A late joiner must learn of all thirty present users, spread over several 6602 messages.
TEST_F(KxServerTest, UsersPresentReachANewcomerInMessagesThatFit) {
    // Thirty users whose entries take some 2.5 kB each (a long name is both their name and
    // their display name): more than one message can carry, far fewer than fifty users.
    std::vector<Member> crowd;
    std::vector<int> ids;
    for (int i = 0; i < 30; ++i) {
        // Each name is 1200 'n' characters followed by the index, so all thirty are distinct and
        // long.
        crowd.push_back(Join(std::string(1200, 'n') + std::to_string(i), nullptr, 1001));
        // Stops at once if a join failed, because the later checks count on all thirty ids.
        ASSERT_TRUE(crowd.back().meeting);
        ids.push_back(crowd.back().userId);
    }
    Member late = Join("Late", nullptr, 1001);
    // UntilMarker collects what Late received up to the marker sent here, so every 6602 from its
    // join is counted before the checks.
    late.meeting->Send(Marker("late"));
    std::vector<int> present;
    int messages = 0;
    for (const auto& heard : UntilMarker(*late.meeting, "late")) {
        if (CmdOf(*heard) == 6602) {
            ++messages;
            for (int id : UsersOf(*heard)) {
                present.push_back(id);
            }
        }
    }
    // Both sides are sorted because the batches need not list users in join order.
    std::sort(present.begin(), present.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(present, ids);
    // More than one 6602 shows that the present list was split instead of sent as one oversized
    // message.
    EXPECT_GT(messages, 1);
}

// Each WaitFor(6602) makes sure the previous join was announced before the next step. This way all
// three are in the room when the chats are sent.
TEST_F(KxServerTest, ChatReachesItsReceiverOrEveryone) {
    Member a = Join("A", nullptr, 1001);
    Member b = Join("B", nullptr, 1001);
    ASSERT_TRUE(a.meeting->WaitFor(6602));
    Member c = Join("C", nullptr, 1001);
    ASSERT_TRUE(a.meeting->WaitFor(6602));
    ASSERT_TRUE(b.meeting->WaitFor(6602));

    // The sender named in the message is the session's user, whatever the client wrote.
    a.meeting->Send(ChatTo(999, b.userId, "to B"));
    // The 999 that A wrote is replaced: B sees A's user id as the sender.
    auto toB = b.meeting->WaitFor(6612);
    ASSERT_TRUE(toB);
    EXPECT_EQ(Text(*toB, "Text"), "to B");
    EXPECT_EQ(Int(*toB, "SrcUserID"), a.userId);
    EXPECT_EQ(Int(*toB, "DstUserID"), b.userId);

    // DstUserID 0 sends to everyone in the room, sender included, so A gets its own message too.
    a.meeting->Send(ChatTo(a.userId, 0, "to all"));
    for (Member* m : {&a, &b, &c}) {
        auto all = m->meeting->WaitFor(6612);
        ASSERT_TRUE(all);
        EXPECT_EQ(Text(*all, "Text"), "to all") << "user " << m->userId;
        EXPECT_EQ(Int(*all, "SrcUserID"), a.userId);
    }
}

// B, C and D join after A, and each join is announced to A, so all four are in the room before any
// relay.
TEST_F(KxServerTest, RelayedMessagesReachTheirListOrEveryoneButTheSender) {
    Member a = Join("A", nullptr, 1001);
    std::vector<Member> others;
    for (const char* name : {"B", "C", "D"}) {
        others.push_back(Join(name, nullptr, 1001));
        ASSERT_TRUE(a.meeting->WaitFor(6602));
    }
    Member& b = others[0];
    Member& c = others[1];
    Member& d = others[2];

    // A relay (6700) lists B and C as receivers and wraps an inner msg. Both must get it with A as
    // sender and with the inner elements unchanged.
    const std::string rollCall = "<cmd id=\"6700\"><SrcUserID val=\"" + std::to_string(a.userId) +
                                 "\" /><DstUserList><UserID val=\"" + std::to_string(b.userId) +
                                 "\" /><UserID val=\"" + std::to_string(c.userId) +
                                 "\" /></DstUserList><msg id=\"6721\"><GUID "
                                 "val=\"{11111111-2222-3333-4444-555555555555}\" />"
                                 "<Duration val=\"30\" /></msg></cmd>";
    a.meeting->Send(rollCall);
    for (Member* m : {&b, &c}) {
        auto relayed = m->meeting->WaitFor(6700);
        ASSERT_TRUE(relayed);
        EXPECT_EQ(Int(*relayed, "SrcUserID"), a.userId);
        const TiXmlElement* msg = relayed->FirstChildElement("msg");
        ASSERT_TRUE(msg);
        EXPECT_STREQ(msg->Attribute("id"), "6721");
        EXPECT_EQ(Text(*msg, "GUID"), "{11111111-2222-3333-4444-555555555555}");
        EXPECT_EQ(Int(*msg, "Duration"), 30);
    }

    // A relay naming another sender is dropped.
    b.meeting->Send("<cmd id=\"6700\"><SrcUserID val=\"" + std::to_string(a.userId) +
                    "\" /><DstUserID val=\"" + std::to_string(d.userId) +
                    "\" /><msg id=\"6708\" /></cmd>");
    // To everyone but the sender.
    a.meeting->Send("<cmd id=\"6700\"><SrcUserID val=\"" + std::to_string(a.userId) +
                    "\" /><DstUserID val=\"0\" /><msg id=\"6748\" /></cmd>");
    // The chat to everyone serves as a marker sent after A's relays. IdsUntil(6612) then gathers
    // what each receiver heard before it.
    a.meeting->Send(ChatTo(a.userId, 0, "marker"));

    // D's first 6700 must be the 6748 broadcast, so B's relay naming A as sender never reached D.
    auto firstForD = d.meeting->WaitFor(6700);
    ASSERT_TRUE(firstForD);
    EXPECT_STREQ(firstForD->FirstChildElement("msg")->Attribute("id"), "6748");
    // A sender never receives its own broadcast relay: no 6700 reaches A before the marker chat.
    EXPECT_FALSE(Contains(IdsUntil(*a.meeting, 6612), 6700));
    // D got the list relay neither.
    EXPECT_FALSE(Contains(IdsUntil(*d.meeting, 6612), 6700));
}

// Room 2002 is locked. A knocking user waits (6617) while the chair hears the knock (6604) and
// answers with 6504. Allow 1 admits; Allow 0 refuses with a nonzero login result and a closed
// session.
TEST_F(KxServerTest, LockedRoomWaitsForTheChairToAdmitOrRefuse) {
    Member chair = Join("chair", "pw-chair", 2002);  // the chairman role passes the lock
    ASSERT_TRUE(chair.meeting);

    Member bob = Knock("Bob", nullptr, 2002);
    // Next, not WaitFor: the waiting notice must be the first thing Bob hears after knocking.
    auto waiting = bob.meeting->Next();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(CmdOf(*waiting), 6617);
    auto knock = chair.meeting->WaitFor(6604);
    ASSERT_TRUE(knock);
    EXPECT_EQ(Int(*knock, "UserID"), bob.userId);
    EXPECT_EQ(Text(*knock, "DisplayName"), "Bob");

    chair.meeting->Send("<cmd id=\"6504\"><UserID val=\"" + std::to_string(bob.userId) +
                        "\" /><Allow val=\"1\" /></cmd>");
    // CompleteJoin finishes Bob's login after the admission; only then does the chair see him
    // enter (6602).
    CompleteJoin(bob);
    auto bobIn = chair.meeting->WaitFor(6602);
    ASSERT_TRUE(bobIn);
    EXPECT_EQ(UsersOf(*bobIn), std::vector<int>{bob.userId});

    Member carol = Knock("Carol", nullptr, 2002);
    ASSERT_TRUE(carol.meeting->WaitFor(6617));
    auto carolKnocks = chair.meeting->WaitFor(6604);
    ASSERT_TRUE(carolKnocks);
    ASSERT_EQ(Int(*carolKnocks, "UserID"), carol.userId);
    // Only the chair admits: Bob's admission changes nothing.
    bob.meeting->Send("<cmd id=\"6504\"><UserID val=\"" + std::to_string(carol.userId) +
                      "\" /><Allow val=\"1\" /></cmd>");
    chair.meeting->Send("<cmd id=\"6504\"><UserID val=\"" + std::to_string(carol.userId) +
                        "\" /><Allow val=\"0\" /></cmd>");
    // Had Bob's admission counted, Carol's first 6601 would carry Result 0 and fail this check.
    auto refused = carol.meeting->WaitFor(6601);
    ASSERT_TRUE(refused);
    EXPECT_NE(Int(*refused, "Result"), 0);
    EXPECT_TRUE(carol.meeting->WaitClosed());
}

// Dave knocks and then leaves while still waiting. Taking the chair again makes the server list
// the users still waiting, and Dave must not be among them.
TEST_F(KxServerTest, LeavingTheWaitingListEndsTheKnock) {
    Member chair = Join("chair", "pw-chair", 2002);
    Member dave = Knock("Dave", nullptr, 2002);
    ASSERT_TRUE(dave.meeting->WaitFor(6617));
    // Consumes Dave's original knock, so any 6604 heard later can only be a re-listing.
    ASSERT_TRUE(chair.meeting->WaitFor(6604));
    dave.meeting->Send("<cmd id=\"6505\"><UserID val=\"" + std::to_string(dave.userId) +
                       "\" /><RoomID val=\"2002\" /></cmd>");
    // Taking the chair again lists the users still waiting: Dave is not among them.
    chair.meeting->Send("<cmd id=\"6511\"><ChairRight val=\"2\" /><ChairPwd val=\"\" /></cmd>");
    chair.meeting->Send(ChatTo(chair.userId, 0, "marker"));
    // The chat is a marker: 6611 must answer the chair request before it, with no 6604 among what
    // came first.
    const std::vector<int> heard = IdsUntil(*chair.meeting, 6612);
    EXPECT_TRUE(Contains(heard, 6611));
    EXPECT_FALSE(Contains(heard, 6604));
}

// Bob, a plain member, tries to kick Ann and is ignored. The chair then kicks Bob, who gets 6606
// and is disconnected, while the others hear the kick and his departure.
TEST_F(KxServerTest, TheChairKicksAUserAndOnlyTheChair) {
    Member chair = Join("chair", "pw-chair", 1001);
    Member ann = Join("ann", "pw-ann", 1001);
    ASSERT_TRUE(chair.meeting->WaitFor(6602));
    Member bob = Join("Bob", nullptr, 1001);
    ASSERT_TRUE(chair.meeting->WaitFor(6602));
    ASSERT_TRUE(ann.meeting->WaitFor(6602));

    bob.meeting->Send("<cmd id=\"6506\"><UserID val=\"" + std::to_string(ann.userId) +
                      "\" /></cmd>");
    chair.meeting->Send("<cmd id=\"6506\"><UserID val=\"" + std::to_string(bob.userId) +
                        "\" /></cmd>");

    // KickID names the kicked user, and Bob must be told before his session closes.
    auto kicked = bob.meeting->WaitFor(6606);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(Int(*kicked, "KickID"), bob.userId);
    EXPECT_TRUE(bob.meeting->WaitClosed());

    // Ann was not kicked by Bob: she hears Bob's kick and departure.
    auto seen = ann.meeting->WaitFor(6606);
    ASSERT_TRUE(seen);
    EXPECT_EQ(Int(*seen, "KickID"), bob.userId);
    // UserID in the kick notice is the one who kicked. Had Bob's attempt worked, Ann's first 6606
    // would name herself.
    EXPECT_EQ(Int(*seen, "UserID"), chair.userId);
    auto gone = ann.meeting->WaitFor(6605);
    ASSERT_TRUE(gone);
    EXPECT_EQ(Int(*gone, "UserID"), bob.userId);
}

// Only the chair can close the meeting. Ann's 6507 is ignored, and the chair's (Reason 2) reaches
// both members, whose sessions then end.
TEST_F(KxServerTest, ClosingTheMeetingEndsEverySession) {
    Member chair = Join("chair", "pw-chair", 1001);
    Member ann = Join("ann", "pw-ann", 1001);
    ASSERT_TRUE(chair.meeting->WaitFor(6602));

    ann.meeting->Send("<cmd id=\"6507\"><Reason val=\"1\" /><Description val=\"no\" /></cmd>");
    chair.meeting->Send("<cmd id=\"6507\"><Reason val=\"2\" /><Description val=\"done\" /></cmd>");
    for (Member* m : {&ann, &chair}) {
        auto closing = m->meeting->WaitFor(6607);
        ASSERT_TRUE(closing);
        // Reason 2 in each member's first 6607 shows that Ann's close (Reason 1) produced no
        // notice.
        EXPECT_EQ(Int(*closing, "Reason"), 2);
        EXPECT_TRUE(m->meeting->WaitClosed());
    }
    // The room opens again, fresh, for the next join.
    Member again = Join("Late", nullptr, 1001);
    // A join after the close succeeds, so closing ends the room's sessions without removing the
    // room.
    EXPECT_TRUE(again.meeting);
}

// Malformed sessions are each closed on their own. A and B, already in the room, keep chatting
// afterwards.
TEST_F(KxServerTest, BadSessionsAreRefusedWithoutDisturbingOthers) {
    Member a = Join("A", nullptr, 1001);
    Member b = Join("B", nullptr, 1001);
    ASSERT_TRUE(a.meeting->WaitFor(6602));

    RawClient unknownApp;
    // 99 is not one of this server's application ids: Open reports failure and the connection is
    // closed.
    EXPECT_NE(unknownApp.Open(port_, 99), 0);
    EXPECT_TRUE(unknownApp.WaitClosed());

    struct Bad {
        const char* what;
        uint16_t app;
        std::vector<uint8_t> packet;
    };
    const std::string notCmd = "<hello val=\"1\" />";
    // A packet is a flag byte followed by the body. This frame has flag 0 and well-formed XML
    // whose root is not cmd.
    std::vector<uint8_t> notCmdFrame = {0};
    notCmdFrame.insert(notCmdFrame.end(), notCmd.begin(), notCmd.end());
    // The cases use several application ids that Open accepts. Each sends one bad packet that must
    // close its own session.
    const Bad bads[] = {
        {"unknown flag", 11, {7, '<', 'c', 'm', 'd', ' ', '/', '>'}},
        {"flag byte only", 11, {0}},
        {"not XML", 20, {0, 'h', 'e', 'l', 'l', 'o'}},
        {"root other than cmd", 8, notCmdFrame},
        {"compressed garbage", 11, {1, 0x78, 0x9c, 0xff, 0xff}},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.what);
        RawClient client;
        ASSERT_EQ(client.Open(port_, bad.app), 0);
        client.SendPacket(bad.packet);
        EXPECT_TRUE(client.WaitClosed());
    }
    RawClient oversized;
    ASSERT_EQ(oversized.Open(port_, 11), 0);
    // Read big-endian, the header 0x00200000 announces 2,097,152 bytes. The session is closed on
    // this header alone, before any body is sent.
    oversized.SendBytes({0x00, 0x20, 0x00, 0x00});  // 2 MiB announced
    EXPECT_TRUE(oversized.WaitClosed());

    // The chat shows the bad sessions were torn down without touching A and B.
    a.meeting->Send(ChatTo(a.userId, b.userId, "still here"));
    auto chat = b.meeting->WaitFor(6612);
    ASSERT_TRUE(chat);
    EXPECT_EQ(Text(*chat, "Text"), "still here");
}

}  // namespace
}  // namespace kxserver::test
