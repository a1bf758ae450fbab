/*
 * Checks that vote and audio actions between two participants cross a loopback meeting server. The
 * fixture opens the harness meeting from a one-room deployment and wraps it as the first
 * participant. It then builds a second participant with its own pump, container and start-up aimed
 * at the same server port. Both join room 1001 anonymously, and the first waits until the server
 * has announced the second. Each participant's processor callback queues announced users in
 * `entered` and passes relayed data to its vote and audio actions, whose notifications become
 * `heard` lines that the tests pop and compare.
 */
#include <gtest/gtest.h>

#include "base/TextConv.h"
#include "protocol/MeetingServerMessages.h"
#include "protocol/MeetingServerWriter.h"
#include "room/MeetingAudioShare.h"
#include "room/MeetingVoteShare.h"
#include "support/FakeRoom.h"
#include "support/Inbox.h"
#include "support/MeetingOnLoopback.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using testsupport::Inbox;

// There are no accounts and the one room is anonymous, which is why Join logs in with nothing but
// a user name and room 1001.
const char* kDeployment = R"({
  "accounts": [],
  "rooms": [{"id": 1001, "name": "Open room", "anonymous": true}]
})";

// Only start-up completion matters here. OnStartupComplete queues the failure value, and a session
// error queues -1, so Join sees a nonzero value rather than a success.
class JoinObserver final : public IStartupMeetingNotify {
public:
    void OnUserLogin(int) override {}
    void OnLoginRoom(int, const RoomInfo&) override {}
    void OnStartupStep(int) override {}
    void OnLoginMeetingRoom(int) override {}
    void OnStartupComplete(int failed) override { complete.Push(failed); }
    void OnStartupSessionError(int, int) override { complete.Push(-1); }
    void OnQueryRoomList(int, const std::vector<RoomInfo>&, bool) override {}
    Inbox<int> complete;
};

// What a participant's vote and audio actions tell, one line each, from its pump.
class Heard final : public IMeetingVoteShareNotify, public IMeetingAudioShareNotify {
public:
    void OnVoteStarted(uint32_t src, const VoteInfo& v) override {
        Push("vote " + std::to_string(v.ID) + " started by " + std::to_string(src) + ": " +
             WBASELIB::ToUtf8(v.Name));
    }
    void OnVoteStopped(uint32_t, uint32_t) override {}
    void OnVoteClosed(uint32_t, uint32_t) override {}
    void OnVoteResult(uint32_t src, const VoteInfo& v) override {
        Push("result of " + std::to_string(v.ID) + " from " + std::to_string(src) + ": " +
             std::to_string(v.Voted) + " voted");
    }
    void OnVoteAnswer(uint32_t src, uint32_t id, int32_t,
                      const std::vector<VoteItemResult>& a) override {
        // `a.at(0).Sels.at(0)` throws std::out_of_range when the answer carries no item or no
        // selection, so an answer is expected to hold at least one of each.
        Push("answer to " + std::to_string(id) + " from " + std::to_string(src) + " choosing " +
             std::to_string(a.at(0).Sels.at(0)));
    }
    void OnUserAudioBroadcast(uint32_t) override {}
    void OnUserAudioStopped(uint32_t) override {}
    void OnUserApplySpeak(uint32_t) override {}
    void OnRemoteAudioParam(uint32_t src, const RemoteAudioParam& p) override {
        Push("audio settings of " + std::to_string(src) + " capture volume " +
             std::to_string(p.Param.CapVolume));
    }
    void OnSetAudioParam(uint32_t, const AudioParam&) override {}
    void OnLocalAudioDevicesChanged() override {}
    void OnAudioTestPlayResult(int32_t) override {}
    void OnHowlingStateChanged(int32_t) override {}

    Inbox<std::string> lines;

private:
    void Push(std::string line) { lines.Push(std::move(line)); }
};

// One participant joined to the room through the real stack, on its own pump; once joined its
// meeting session's relayed data goes to its vote and audio actions the way the room hands it
// on.
class Participant {
public:
    // The first participant is the harness's own meeting.
    explicit Participant(testsupport::MeetingOnLoopback& meeting)
        : app_(meeting.app),
          runner_(meeting.runner.get()),
          container_(meeting.container.get()),
          startup_(meeting.startup.get()) {}
    // Another participant of the same server and framework.
    Participant(testsupport::MeetingOnLoopback& first, uint16_t port) : app_(first.app) {
        // The second participant's pump comes from the harness app's factory. `pump_` stays null
        // for the first participant, so only the second releases a pump in the destructor.
        EXPECT_TRUE(app_.GetMsgPumpFactory()->CreatePump(kx::kPumpKindApplication, &pump_));
        handler_.SetPump(pump_);
        handler_.SetTarget(1);
        EXPECT_TRUE(handler_.Start());
        ownRunner_ = std::make_unique<testsupport::PumpRunner>(&handler_);
        runner_ = ownRunner_.get();
        ownContainer_ = std::make_unique<MeetingDataContainer>(&first.app, &first.appConfig);
        container_ = ownContainer_.get();
        EXPECT_TRUE(container_->Init(&handler_, nullptr));
        // The start-up object is created through the runner, as all later work on this
        // participant's container is, and it reports completion to the participant's own `joined`.
        runner_->Run([&] {
            ownStartup_ = std::make_unique<StartupMeeting>(container_, &handler_);
            ownStartup_->AddStartupMeetingNotify(&joined);
            ownStartup_->SetStartupServerInfo(u"127.0.0.1", port);
        });
        startup_ = ownStartup_.get();
    }
    Participant(const Participant&) = delete;
    Participant& operator=(const Participant&) = delete;
    // The callback captures `this` and dereferences `votes` and `audio`, so it is cleared before
    // they are reset. The runner is dropped before its pump handler is stopped and the pump
    // released.
    ~Participant() {
        runner_->Run([&] {
            if (ServerMsgProcessor* processor = container_->GetMeetingProcessor()) {
                processor->SetCallback(nullptr);
            }
            votes.reset();
            audio.reset();
            ownStartup_.reset();
            ownContainer_.reset();
        });
        ownRunner_.reset();
        if (pump_) {
            handler_.Stop();
            handler_.SetPump(nullptr);
            app_.GetMsgPumpFactory()->ReleasePump(&pump_);
        }
    }

    // Joins room 1001 without an account; true once the start-up completed.
    bool Join(const char16_t* name, JoinObserver& observer) {
        LoginParam login;
        login.UserName = name;
        login.RoomID = 1001;
        int result = -1;
        runner_->Run([&] { result = startup_->ConnectServer(login, true); });
        const std::optional<int> failed = observer.complete.Pop();
        // `failed` is a std::optional, and an empty one also compares unequal to 0, so an observer
        // that yields nothing counts as a failed join.
        if (result != LPE_NONE || failed != 0) {
            return false;
        }
        runner_->Run([&] {
            id = container_->GetUserManager()->GetLocalUserID();
            AudioParam settings;
            // The capture volume depends on the user id: id 7 gives 40 + 7 = 47, and any id lands
            // in 40..89. The audio test recomputes it to show the answer carries the asked
            // participant's own settings.
            settings.CapVolume = static_cast<int32_t>(40 + id % 50);
            container_->GetMeetingConfig()->WriteAudioParam(settings);
            votes = std::make_unique<MeetingRoom::MeetingVoteShare>(*container_);
            audio = std::make_unique<MeetingRoom::MeetingAudioShare>(*container_, room_);
            votes->AddNotify(&heard);
            audio->AddNotify(&heard);
            // A users-enter message carries two user lists, and ids from both are queued for Sees.
            // Every relayed message is then offered to both the vote and the audio actions with
            // the same id, source, destination and body.
            container_->GetMeetingProcessor()->SetCallback([this](int, SessionData* data) {
                if (const auto* users = data ? SessionMsgCast<UsersEnterMsg>(data->msg) : nullptr) {
                    for (const auto* list : {&users->Get<0>(), &users->Get<1>()}) {
                        for (const RoomUserInfo& user : *list) {
                            entered.Push(user.UserID);
                        }
                    }
                }
                const auto* relayed = data ? SessionMsgCast<TransDataMsg>(data->msg) : nullptr;
                if (!relayed) {
                    return;
                }
                const auto& [msgId, src, dst, body] = relayed->data;
                votes->OnTransparentData(msgId, src, dst, body);
                audio->OnTransparentData(msgId, src, dst, body);
            });
            // Until the meeting is started the server relays nothing to the participant.
            container_->GetMeetingProcessor()->SendRequest(MeetingServerWriter::WriteEmpty,
                                                           MeetingServerWriter::StartMeeting);
        });
        // An id of 0 means no local user id was known after joining, which is treated as a failed
        // join.
        return id != 0;
    }
    // Waits until the server announced `userId` to this participant.
    bool Sees(uint32_t userId) {
        // Announced ids are consumed while searching, so ids seen before the match are gone. The
        // loop ends with false once Pop yields nothing.
        while (std::optional<uint32_t> user = entered.Pop()) {
            if (*user == userId) {
                return true;
            }
        }
        return false;
    }
    void Run(const std::function<void()>& work) { runner_->Run(work); }

    JoinObserver joined;  // for a participant of its own
    Heard heard;
    Inbox<uint32_t> entered;
    std::unique_ptr<MeetingRoom::MeetingVoteShare> votes;
    std::unique_ptr<MeetingRoom::MeetingAudioShare> audio;
    uint32_t id = 0;

private:
    AppComponent& app_;
    testsupport::PumpRunner* runner_ = nullptr;
    MeetingDataContainer* container_ = nullptr;
    StartupMeeting* startup_ = nullptr;
    kx::IMsgPump* pump_ = nullptr;
    PumpHandler handler_;
    std::unique_ptr<testsupport::PumpRunner> ownRunner_;
    std::unique_ptr<MeetingDataContainer> ownContainer_;
    std::unique_ptr<StartupMeeting> ownStartup_;
    testsupport::FakeRoom room_;
};

class RoomActionsOnLoopbackTest : public testing::Test {
protected:
    // Any trace category is accepted. Waiting until alice sees bob makes sure the server has
    // announced bob to her before a test addresses him.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(meeting.Open(
            kDeployment, [](const char*, int) { return true; }, &firstJoined, error))
            << error;
        traces.emplace();
        alice = std::make_unique<Participant>(meeting);
        bob = std::make_unique<Participant>(meeting, meeting.server->Port());
        ASSERT_TRUE(alice->Join(u"alice", firstJoined));
        ASSERT_TRUE(bob->Join(u"bob", bob->joined));
        ASSERT_NE(alice->id, bob->id);
        ASSERT_TRUE(alice->Sees(bob->id));
    }
    // Bob is released first because his container was built on the harness meeting's app and app
    // config, which alice wraps and `meeting` owns.
    void TearDown() override {
        bob.reset();
        alice.reset();
    }

    // Declared first, so it is destroyed after the meeting and both participants, and it stays in
    // place while they shut down.
    std::optional<testsupport::TraceCapture> traces;
    JoinObserver firstJoined;
    testsupport::MeetingOnLoopback meeting;
    std::unique_ptr<Participant> alice;
    std::unique_ptr<Participant> bob;
};

// Vote 9 goes from alice to bob, bob's answer goes back to alice, and alice's broadcast result
// reaches bob. Each step is checked by the line the receiving side's notification produced.
TEST_F(RoomActionsOnLoopbackTest, AVoteTravelsThroughTheMeetingServerBothWays) {
    VoteInfo vote;
    vote.ID = 9;
    vote.Creator = alice->id;
    vote.Name = u"Lunch";
    vote.Items = {VoteItem{1, u"Where?", {VoteOption{u"Here", 0}, VoteOption{u"There", 0}}}};

    alice->Run([&] { alice->votes->StartVote(alice->id, {bob->id}, vote); });
    EXPECT_EQ(bob->heard.lines.Pop(), "vote 9 started by " + std::to_string(alice->id) + ": Lunch");

    // `{{1, {1}}}` answers item 1 with selection 1, which the answer line reports as "choosing 1".
    bob->Run([&] { bob->votes->SendVoteResult(bob->id, alice->id, 9, 0, {{1, {1}}}); });
    EXPECT_EQ(alice->heard.lines.Pop(),
              "answer to 9 from " + std::to_string(bob->id) + " choosing 1");

    // Only `Voted` changes before broadcasting, and the result line reports it as "1 voted".
    vote.Voted = 1;
    alice->Run([&] { alice->votes->BroadVoteResult(alice->id, {bob->id}, vote); });
    EXPECT_EQ(bob->heard.lines.Pop(),
              "result of 9 from " + std::to_string(alice->id) + ": 1 voted");
}

// Bob asks alice for her audio settings. Her reply must carry the capture volume she wrote at
// join, and her own audio action must then list bob as its only requester.
TEST_F(RoomActionsOnLoopbackTest, AnAudioSettingsQueryIsAnsweredAndTheAskerRemembered) {
    bob->Run([&] { bob->audio->QueryUserAudioParam(bob->id, alice->id); });
    EXPECT_EQ(bob->heard.lines.Pop(), "audio settings of " + std::to_string(alice->id) +
                                          " capture volume " + std::to_string(40 + alice->id % 50));
    std::vector<uint32_t> requesters;
    alice->Run([&] { requesters = alice->audio->Requesters(); });
    EXPECT_EQ(requesters, std::vector<uint32_t>{bob->id});
}

}  // namespace
}  // namespace meetingcore
