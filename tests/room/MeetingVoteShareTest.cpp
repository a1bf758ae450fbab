/*
 * Drives MeetingVoteShare through a whole vote over the wire. Two instances on the same container
 * play organiser and voter. Each step's request is read back with AsReceived and handed to the
 * other instance's OnTransparentData, and the single notification it raises is checked. A second
 * test feeds inputs that must reach no observer.
 */
#include "room/MeetingVoteShare.h"

#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"

namespace meetingcore {
namespace {

// Besides the event lines, it keeps the last full VoteInfo from a start or a result and the last
// answer list, so the test can compare whole values after the round trip.
class VoteObserver final : public IMeetingVoteShareNotify {
public:
    void OnVoteStarted(uint32_t src, const VoteInfo& vote) override {
        events.push_back("started from " + std::to_string(src));
        last = vote;
    }
    void OnVoteStopped(uint32_t src, uint32_t id) override {
        events.push_back("stopped " + std::to_string(id) + " from " + std::to_string(src));
    }
    void OnVoteClosed(uint32_t src, uint32_t id) override {
        events.push_back("closed " + std::to_string(id) + " from " + std::to_string(src));
    }
    void OnVoteResult(uint32_t src, const VoteInfo& vote) override {
        events.push_back("result from " + std::to_string(src));
        last = vote;
    }
    void OnVoteAnswer(uint32_t src, uint32_t id, int32_t giveUp,
                      const std::vector<VoteItemResult>& answers) override {
        events.push_back("answer " + std::to_string(id) + " from " + std::to_string(src) +
                         " giveup " + std::to_string(giveUp));
        lastAnswers = answers;
    }

    std::vector<std::string> events;
    VoteInfo last;
    std::vector<VoteItemResult> lastAnswers;
};

// Builds vote 9, created by 100, with one item and two options. With counts it adds the tallies
// the result step reports: 3 users, 2 voted, 1 gave up, and 2 votes for the first option. Because
// the values are compared by equality, every field must survive serialisation.
VoteInfo Lunch(bool withCounts) {
    VoteInfo v;
    v.ID = 9;
    v.Creator = 100;
    v.Name = u"Lunch";
    v.Desc = u"Pick one";
    v.Dura = 60;
    v.Items = {VoteItem{1, u"Where?", {VoteOption{u"Here", 0}, VoteOption{u"There", 0}}}};
    if (withCounts) {
        v.UserCount = 3;
        v.Voted = 2;
        v.Giveup = 1;
        v.Items[0].Opts[0].Count = 2;
    }
    return v;
}

class MeetingVoteShareTest : public testsupport::MeetingOnFakeSessions {
protected:
    MeetingVoteShareTest() : MeetingOnFakeSessions({.language = u"en"}) {}
};

// One vote from start to close: each step the organiser (the meeting's local user, 100) or a
// voter (7) sends is read back from the wire and handed to the other side's vote action, the
// way the room hands it relayed data.
TEST_F(MeetingVoteShareTest, AVoteIsStartedAnsweredCountedStoppedAndClosedOverTheWire) {
    // Both instances share container_; only their role in each step, sender or receiver, tells
    // them apart.
    MeetingRoom::MeetingVoteShare organiser(*container_);
    MeetingRoom::MeetingVoteShare voter(*container_);
    VoteObserver atOrganiser, atVoter;
    organiser.AddNotify(&atOrganiser);
    voter.AddNotify(&atVoter);
    const std::vector<VoteItemResult> answers = {VoteItemResult{1, {0}}};

    // One wire hop: the call that sends, the relayed id expected under 6700, and the instance and
    // observer that must receive it.
    struct Step {
        const char* name;
        std::function<void()> send;
        const char* relayed;
        MeetingRoom::MeetingVoteShare* receiver;
        VoteObserver* observer;
        std::string told;
    };
    const Step steps[] = {
        {"start",
         [&] {
             organiser.StartVote(100, {7, 8}, Lunch(false));
         },
         "6739", &voter, &atVoter, "started from 100"},
        {"answer", [&] { voter.SendVoteResult(7, 100, 9, 0, answers); }, "6743", &organiser,
         &atOrganiser, "answer 9 from 7 giveup 0"},
        {"give up", [&] { voter.SendVoteResult(8, 100, 9, 1, {}); }, "6743", &organiser,
         &atOrganiser, "answer 9 from 8 giveup 1"},
        {"result",
         [&] {
             organiser.BroadVoteResult(100, {7, 8}, Lunch(true));
         },
         "6742", &voter, &atVoter, "result from 100"},
        {"stop", [&] { organiser.StopVote(100, 9); }, "6740", &voter, &atVoter,
         "stopped 9 from 100"},
        {"close", [&] { organiser.CloseVote(100, 9); }, "6741", &voter, &atVoter,
         "closed 9 from 100"},
    };
    // Each send must produce exactly one request. The receiver's events are cleared before
    // delivery, so the check sees only this step's notification.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.send();
        const TiXmlElement sent = OneSentCommand();
        ASSERT_EQ(testsupport::CmdIdOf(sent), "6700");
        ASSERT_EQ(testsupport::RelayedIdOf(sent), s.relayed);
        auto received = AsReceived(sent);
        ASSERT_TRUE(received);
        s.observer->events.clear();
        // Passes the four read-back fields in order: relayed id, sender, receiver and body.
        s.receiver->OnTransparentData(received->Get<0>(), received->Get<1>(), received->Get<2>(),
                                      received->Get<3>());
        EXPECT_EQ(s.observer->events, std::vector<std::string>{s.told});
        // Only the start and result steps carry a full VoteInfo; the other steps carry just the
        // vote id.
        if (std::string(s.relayed) == "6739") {
            EXPECT_EQ(atVoter.last, Lunch(false));
        } else if (std::string(s.relayed) == "6742") {
            EXPECT_EQ(atVoter.last, Lunch(true));
        }
    }
    // The give-up step ran after the answer step, so its empty list is the one kept.
    EXPECT_EQ(atOrganiser.lastAnswers, std::vector<VoteItemResult>{})
        << "the last answer was a give-up without choices";
}

// A start with no body, and bodies sent under ids 6740 and 6718, each produce no notification.
TEST_F(MeetingVoteShareTest, AVoteStartWithoutItsBodyOrAnotherIdReachesNoObserver) {
    MeetingRoom::MeetingVoteShare votes(*container_);
    VoteObserver observer;
    votes.AddNotify(&observer);
    votes.OnTransparentData(6739, 7, 100, nullptr);
    votes.OnTransparentData(6740, 7, 100, std::make_shared<RelayedMessages::VoteMsg>());
    votes.OnTransparentData(6718, 7, 100, std::make_shared<RelayedMessages::VoteIdMsg>(9));
    EXPECT_TRUE(observer.events.empty());
}

}  // namespace
}  // namespace meetingcore
