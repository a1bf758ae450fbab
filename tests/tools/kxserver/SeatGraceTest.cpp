// A user whose meeting session drops keeps its place for a while: the others hear of nothing
// unless it stays away, and its new login takes the place over unseen.
#include <algorithm>
#include <chrono>
#include <thread>

#include "KxServerFixture.h"
#include "ResultCode.h"
#include "support/TraceCapture.h"

namespace kxserver::test {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kGrace{1500};

// Waits until a trace line holds `part`; false when none did within the wait.
bool WaitForTrace(const testsupport::TraceCapture& traces, const std::string& part,
                  std::chrono::milliseconds wait = RawClient::kWait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (traces.Matching(part).empty()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The messages among `messages` with command id `id` about `userId` (its UserID field).
std::vector<const TiXmlElement*> About(const std::vector<std::unique_ptr<TiXmlElement>>& messages,
                                       int id, int userId) {
    std::vector<const TiXmlElement*> found;
    for (const auto& m : messages) {
        if (CmdOf(*m) == id && Int(*m, "UserID") == userId) {
            found.push_back(m.get());
        }
    }
    return found;
}

// Whether any 6602 among `messages` lists `userId`.
bool Announces(const std::vector<std::unique_ptr<TiXmlElement>>& messages, int userId) {
    return std::any_of(messages.begin(), messages.end(), [userId](const auto& m) {
        const std::vector<int> users = CmdOf(*m) == 6602 ? UsersOf(*m) : std::vector<int>{};
        return std::find(users.begin(), users.end(), userId) != users.end();
    });
}

// The (ID, State) or (ID, Operation) pairs of the `kind` children of `message`.
std::vector<std::pair<int, int>> Channels(const TiXmlElement& message, const char* kind,
                                          const char* field) {
    std::vector<std::pair<int, int>> channels;
    for (const TiXmlElement* e = message.FirstChildElement(kind); e;
         e = e->NextSiblingElement(kind)) {
        channels.emplace_back(Int(*e, "ID"), Int(*e, field));
    }
    return channels;
}

class SeatGraceTest : public KxServerFixture {
protected:
    void Configure(KxServerOptions& options) override { options.seatGrace = kGrace; }

    void SetUp() override {
        KxServerFixture::SetUp();
        JoinChairAndAnn(chair_, ann_);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(ann_.meeting->WaitFor(6602));
    }

    std::string Held(const Member& m) const {
        return "kxserver room 1001: user " + std::to_string(m.userId) + " dropped; seat held for " +
               "1.5 s.\n";
    }
    std::string GaveUp(const Member& m) const {
        return "kxserver room 1001: user " + std::to_string(m.userId) +
               " did not come back in time.\n";
    }

    // Ann's session drops without 6505; answers once the server holds her place.
    void DropAnn(const testsupport::TraceCapture& traces) {
        ann_.meeting->Close();
        ASSERT_TRUE(WaitForTrace(traces, Held(ann_)));
    }

    // Logs `user` into room 1001 up to the login answer: its result, -1 when none came.
    int LogIn(const std::string& user, const char* password, Member& member) {
        member = Knock(user, password, 1001);
        auto answer = member.meeting ? member.meeting->WaitFor(6601) : nullptr;
        return answer ? Int(*answer, "Result") : -1;
    }

    // What the chair hears until the marker `text`, sent on the chair's own session.
    std::vector<std::unique_ptr<TiXmlElement>> ChairHears(const std::string& text) {
        chair_.meeting->Send(Marker(text));
        return UntilMarker(*chair_.meeting, text);
    }

    Member chair_;
    Member ann_;
};

// Only a session that ends without a word keeps its place; the others' 6605 comes when the grace
// is over, while leaving and a kick tell it at once.
TEST_F(SeatGraceTest, ADroppedSessionLeavesOnlyWhenTheGraceIsOver) {
    struct Case {
        const char* what;
        bool held;
    };
    const Case cases[] = {{"the session drops", true},
                          {"the user leaves with 6505", false},
                          {"the chair kicks the user", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TraceCapture traces;
        if (c.held) {
            DropAnn(traces);
            // Held: the chair hears nothing of Ann yet, and what it says reaches her no more.
            const auto heard = ChairHears("held");
            EXPECT_TRUE(About(heard, 6605, ann_.userId).empty());
        } else if (std::string(c.what).find("6505") != std::string::npos) {
            ann_.meeting->Send("<cmd id=\"6505\"><UserID val=\"" + std::to_string(ann_.userId) +
                               "\" /><RoomID val=\"1001\" /></cmd>");
        } else {
            chair_.meeting->Send("<cmd id=\"6506\"><UserID val=\"" + std::to_string(ann_.userId) +
                                 "\" /></cmd>");
        }
        auto left = chair_.meeting->WaitFor(6605);
        ASSERT_TRUE(left);
        EXPECT_EQ(Int(*left, "UserID"), ann_.userId);
        // The 6605 of a held place comes from the end of the grace, traced before it was sent.
        EXPECT_EQ(traces.Matching(GaveUp(ann_)).size(), c.held ? 1u : 0u);
        EXPECT_EQ(traces.Matching(Held(ann_)).size(), c.held ? 1u : 0u);

        ann_.meeting->Close();
        ann_ = Join("ann", "pw-ann", 1001);
        ASSERT_TRUE(ann_.meeting);
        auto back = chair_.meeting->WaitFor(6602);
        ASSERT_TRUE(back);
        EXPECT_EQ(Int(*back->FirstChildElement("User"), "UserID"), ann_.userId);
    }
}

// Ann comes back within the grace: a whole start-up of her client with a new token. The chair
// hears neither a leave nor an entry, only her states going back to a newcomer's where they
// differ; she hears the room as any newcomer does.
TEST_F(SeatGraceTest, AReturnWithinTheGraceTakesThePlaceOverUnseen) {
    struct Case {
        const char* what;
        bool statesSet;
    };
    // Ann's first return comes with the states of a newcomer; the second with states set.
    for (const Case& c :
         {Case{"no states set before the drop", false}, Case{"states set before the drop", true}}) {
        SCOPED_TRACE(c.what);
        const std::string ann = std::to_string(ann_.userId);
        if (c.statesSet) {
            // A microphone and a camera, both open, speaking, and an operate right.
            ann_.meeting->Send(
                "<cmd id=\"6508\"><UserID val=\"" + ann +
                "\" /><Audio><Operation val=\"1\" /><ID val=\"0\" /><Name val=\"mic\" /></Audio>"
                "<Video><Operation val=\"1\" /><ID val=\"1\" /><Name val=\"cam\" /></Video></cmd>");
            ann_.meeting->Send("<cmd id=\"6509\"><UserID val=\"" + ann +
                               "\" /><DataState val=\"2\" /><Audio><ID val=\"0\" /><State "
                               "val=\"2\" /></Audio><Video><ID val=\"1\" /><State val=\"2\" "
                               "/></Video></cmd>");
            ann_.meeting->Send(
                "<cmd id=\"6530\"><Operation val=\"1\" /><RightType val=\"2\" />"
                "<UserID val=\"" +
                ann + "\" /><RightIndex val=\"0\" /></cmd>");
            ASSERT_TRUE(chair_.meeting->WaitFor(6630));
        }
        testsupport::TraceCapture traces;
        DropAnn(traces);

        Member back = Knock("ann", "pw-ann", 1001);
        ASSERT_TRUE(back.meeting);
        ASSERT_EQ(back.userId, ann_.userId);
        CompleteJoin(back);
        // Her start-up lists the users present: the chair.
        auto present = back.meeting->WaitFor(6602);
        ASSERT_TRUE(present);
        EXPECT_EQ(Int(*present->FirstChildElement("User"), "UserID"), chair_.userId);
        EXPECT_EQ(traces.Matching("user " + ann + " is back: its new session takes its place over")
                      .size(),
                  1u);

        // What the chair heard up to a marker Ann sends once started.
        back.meeting->Send(Marker("started"));
        const auto heard = UntilMarker(*chair_.meeting, "started");
        EXPECT_TRUE(About(heard, 6605, ann_.userId).empty());
        EXPECT_FALSE(Announces(heard, ann_.userId));
        const auto states = About(heard, 6609, ann_.userId);
        const auto devices = About(heard, 6608, ann_.userId);
        int released = 0;
        for (const auto& m : heard) {
            released += CmdOf(*m) == 6630 && Int(*m, "Operation") == 0 &&
                                Int(*m, "OccupiedUserID") == ann_.userId
                            ? 1
                            : 0;
        }
        if (c.statesSet) {
            ASSERT_EQ(states.size(), 1u);
            EXPECT_EQ(Int(*states[0], "SrcUserID"), ann_.userId);
            EXPECT_EQ(Int(*states[0], "DataState"), 0);
            EXPECT_EQ(Int(*states[0], "VNCState"), -999) << "an unchanged state is not told";
            EXPECT_EQ(Channels(*states[0], "Audio", "State"),
                      (std::vector<std::pair<int, int>>{{0, 0}}));
            EXPECT_EQ(Channels(*states[0], "Video", "State"),
                      (std::vector<std::pair<int, int>>{{1, 0}}));
            ASSERT_EQ(devices.size(), 1u);
            EXPECT_EQ(Channels(*devices[0], "Audio", "Operation"),
                      (std::vector<std::pair<int, int>>{{0, 3}}));
            EXPECT_EQ(Channels(*devices[0], "Video", "Operation"),
                      (std::vector<std::pair<int, int>>{{1, 3}}));
            EXPECT_EQ(released, 1);
        } else {
            EXPECT_TRUE(states.empty());
            EXPECT_TRUE(devices.empty());
            EXPECT_EQ(released, 0);
        }

        // The new session is in the room both ways: what it sets reaches the chair, and the
        // chair's chat reaches it.
        back.meeting->Send("<cmd id=\"6509\"><UserID val=\"" + ann +
                           "\" /><DataState val=\"2\" /></cmd>");
        back.meeting->Send(Marker("declared"));
        const auto declared = UntilMarker(*chair_.meeting, "declared");
        ASSERT_EQ(About(declared, 6609, ann_.userId).size(), 1u);
        EXPECT_EQ(Int(*About(declared, 6609, ann_.userId)[0], "DataState"), 2);
        chair_.meeting->Send(Marker("to ann"));
        UntilMarker(*back.meeting, "to ann");  // a failure unless the chat reaches her

        // The grace of the drop ends without taking her out.
        std::this_thread::sleep_for(kGrace + 300ms);
        EXPECT_TRUE(About(ChairHears("after the grace"), 6605, ann_.userId).empty());
        EXPECT_TRUE(traces.Matching(GaveUp(ann_)).empty());
        ann_ = std::move(back);
    }
}

// A user that comes back and drops again before its start is still known to the others: its
// place is held again, and when the grace passes they hear it leave. A newcomer that starts
// meanwhile hears of it too.
TEST_F(SeatGraceTest, AReturnThatDropsBeforeItsStartLeavesWhenTheGraceIsOver) {
    testsupport::TraceCapture traces;
    DropAnn(traces);
    Member back;
    ASSERT_EQ(LogIn("ann", "pw-ann", back), 0);
    Member carol = Join("Carol", nullptr, 1001);
    ASSERT_TRUE(carol.meeting);
    auto entries = carol.meeting->WaitFor(6602);
    ASSERT_TRUE(entries);
    const std::vector<int> present = UsersOf(*entries);
    EXPECT_NE(std::find(present.begin(), present.end(), ann_.userId), present.end());

    back.meeting->Close();
    ASSERT_TRUE(WaitForTrace(traces, "user " + std::to_string(ann_.userId) + " is back"));
    for (RawClient* other : {chair_.meeting.get(), carol.meeting.get()}) {
        auto left = other->WaitFor(6605);
        ASSERT_TRUE(left);
        EXPECT_EQ(Int(*left, "UserID"), ann_.userId);
    }
    EXPECT_EQ(traces.Matching(Held(ann_)).size(), 2u);
    EXPECT_EQ(traces.Matching(GaveUp(ann_)).size(), 1u);
}

// A second login while the first session is still open (the server has not noticed it is gone)
// takes the place over the same way: the old session is closed, the chair hears of nothing.
TEST_F(SeatGraceTest, ASecondLoginClosesTheOpenSessionUnseen) {
    Member second = Knock("ann", "pw-ann", 1001);
    ASSERT_TRUE(second.meeting);
    EXPECT_TRUE(ann_.meeting->WaitClosed());
    CompleteJoin(second);
    auto present = second.meeting->WaitFor(6602);
    ASSERT_TRUE(present);
    EXPECT_EQ(Int(*present->FirstChildElement("User"), "UserID"), chair_.userId);
    second.meeting->Send(Marker("second"));
    const auto heard = UntilMarker(*chair_.meeting, "second");
    EXPECT_TRUE(About(heard, 6605, ann_.userId).empty());
    EXPECT_FALSE(Announces(heard, ann_.userId));
}

// Coming back never passes a lock: in a room locked during the drop the place goes (the chair
// hears the 6605 now) and Ann knocks like any newcomer; the chair itself walks back in.
TEST_F(SeatGraceTest, AReturnToARoomLockedMeanwhileWaitsForAdmissionUnlessItIsTheChair) {
    testsupport::TraceCapture traces;
    DropAnn(traces);
    chair_.meeting->Send("<cmd id=\"6510\"><Lock val=\"1\" /></cmd>");
    ASSERT_TRUE(chair_.meeting->WaitFor(6610));

    Member back = Knock("ann", "pw-ann", 1001);
    ASSERT_TRUE(back.meeting);
    auto waiting = back.meeting->Next();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(CmdOf(*waiting), 6617);
    const std::vector<int> heard = IdsUntil(*chair_.meeting, 6604);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 6605), 1);
    EXPECT_TRUE(traces.Matching(GaveUp(ann_)).empty());

    // Admitted, she enters as a newcomer: the chair hears her 6602.
    chair_.meeting->Send("<cmd id=\"6504\"><UserID val=\"" + std::to_string(ann_.userId) +
                         "\" /><Allow val=\"1\" /></cmd>");
    CompleteJoin(back);
    auto entered = chair_.meeting->WaitFor(6602);
    ASSERT_TRUE(entered);
    EXPECT_EQ(Int(*entered->FirstChildElement("User"), "UserID"), ann_.userId);

    // The chair drops and comes back to its locked room: no knock, and Ann hears no leave.
    ASSERT_TRUE(back.meeting->WaitFor(6602));
    chair_.meeting->Close();
    ASSERT_TRUE(WaitForTrace(traces, Held(chair_)));
    Member chairBack = Knock("chair", "pw-chair", 1001);
    ASSERT_TRUE(chairBack.meeting);
    CompleteJoin(chairBack);
    chairBack.meeting->Send(Marker("chair back"));
    const auto annHeard = UntilMarker(*back.meeting, "chair back");
    EXPECT_TRUE(About(annHeard, 6605, chair_.userId).empty());
    EXPECT_FALSE(Announces(annHeard, chair_.userId));
}

// A room closed while a place is held takes the place along: the user's return is a plain join
// of the room opened anew. The server then stops with a place still held.
TEST_F(SeatGraceTest, AClosedRoomTakesTheHeldPlaceAlong) {
    testsupport::TraceCapture traces;
    DropAnn(traces);
    chair_.meeting->Send("<cmd id=\"6507\"><Reason val=\"0\" /></cmd>");
    ASSERT_TRUE(chair_.meeting->WaitFor(6607));
    EXPECT_TRUE(chair_.meeting->WaitClosed());

    Member back = Join("ann", "pw-ann", 1001);
    ASSERT_TRUE(back.meeting);
    Member chair = Join("chair", "pw-chair", 1001);
    ASSERT_TRUE(chair.meeting);
    auto entered = back.meeting->WaitFor(6602);
    ASSERT_TRUE(entered);
    EXPECT_EQ(Int(*entered->FirstChildElement("User"), "UserID"), chair.userId);

    chair.meeting->Close();
    EXPECT_TRUE(WaitForTrace(traces, Held(chair)));
}

// A user still waiting for admission has no place to keep: its knock ends with its session.
TEST_F(SeatGraceTest, AKnockThatDropsIsNotHeld) {
    testsupport::TraceCapture traces;
    Member chair = Join("chair", "pw-chair", 2002);
    ASSERT_TRUE(chair.meeting);
    Member dave = Knock("Dave", nullptr, 2002);
    ASSERT_TRUE(dave.meeting && dave.meeting->WaitFor(6617));
    ASSERT_TRUE(chair.meeting->WaitFor(6604));
    dave.meeting->Close();
    // Taking the chair again lists the users still waiting: soon Dave is not among them.
    bool gone = false;
    const auto until = std::chrono::steady_clock::now() + RawClient::kWait;
    for (int round = 0; !gone && std::chrono::steady_clock::now() < until; ++round) {
        const std::string marker = "round " + std::to_string(round);
        chair.meeting->Send("<cmd id=\"6511\"><ChairRight val=\"2\" /><ChairPwd val=\"\" /></cmd>");
        chair.meeting->Send(Marker(marker));
        gone = CountOf(UntilMarker(*chair.meeting, marker), 6604) == 0;
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(traces.Matching("user " + std::to_string(dave.userId) + " dropped").empty());
}

// A held place counts as taken: the room's last place is not given to someone else, and the
// user who holds it comes back into a full room.
class SeatGraceFullRoomTest : public SeatGraceTest {
protected:
    const char* DeploymentText() const override {
        return R"({
  "accounts": [
    {"user": "chair", "password": "pw-chair", "displayName": "Chair Person", "role": "chairman"},
    {"user": "ann", "password": "pw-ann", "displayName": "Ann", "role": "attendee"},
    {"user": "outsider", "password": "pw-out", "displayName": "Out"}
  ],
  "rooms": [{"id": 1001, "name": "Small room", "anonymous": true, "maxUsers": 2}]
})";
    }
};

TEST_F(SeatGraceFullRoomTest, AHeldPlaceStaysTakenAndItsUserComesBack) {
    testsupport::TraceCapture traces;
    DropAnn(traces);
    Member outsider;
    EXPECT_EQ(LogIn("outsider", "pw-out", outsider), result::kRoomFull);
    Member back;
    EXPECT_EQ(LogIn("ann", "pw-ann", back), 0);
}

}  // namespace
}  // namespace kxserver::test
