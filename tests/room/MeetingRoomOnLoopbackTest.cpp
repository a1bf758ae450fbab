/*
 * Runs meeting-room scenarios end to end against a server started in SetUp on a free port, loaded
 * with one chair account and one anonymous room 1001. Each Participant owns its own pump, data
 * container, start-up and room. It does all its work on that pump through PumpRunner, and it
 * records what its room, role permissions and actions report into Inbox-backed logs that the tests
 * wait on. JoinBoth brings in the chair first and then a guest. Tests then drive one participant
 * and check what the other hears, while the server's request hook feeds ServerSaw. A participant
 * must Connect before it can Enter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "KxServer.h"
#include "PermissionLog.h"
#include "RoomLog.h"
#include "base/TextConv.h"
#include "application/AppComponent.h"
#include "core/AppConfig.h"
#include "room/ILockMeetingRoomAction.h"
#include "room/IMeetingMessageAction.h"
#include "room/IMeetingRollCallAction.h"
#include "room/IMeetingUserControlAction.h"
#include "room/IMeetingVoteShareAction.h"
#include "room/MeetingRolePermission.h"
#include "room/MeetingRoom.h"
#include "startup/MeetingDataContainer.h"
#include "startup/StartupCodes.h"
#include "startup/StartupMeeting.h"
#include "support/Inbox.h"
#include "support/MeetingOnLoopback.h"
#include "support/TempDir.h"

namespace meetingcore {
namespace {

using Lines = std::vector<std::string>;
using testsupport::Inbox;
using testsupport::PermissionLog;
using testsupport::PumpRunner;
using testsupport::RoomLog;
using WBASELIB::ToUtf8;
using WBASELIB::WString;

// The guest, third and late users log in with only a name, so they rely on room 1001 being
// anonymous. The chair's name and password must match the single account here. "WV4" is the layout
// that the first test expects to find next to "W1".
const char* kDeployment = R"({
  "accounts": [
    {"user": "chair", "password": "pw-chair", "displayName": "Chair Person", "role": "chairman"}
  ],
  "rooms": [
    {"id": 1001, "name": "Room", "anonymous": true, "layout": "WV4",
     "config": {"EnableVideo": 1, "EnableMultiVideo": 1}}
  ]
})";

// The last line of a wait, "" when nothing came.
std::string Last(const Lines& lines) {
    // Comparing Last of a wait with the wanted line checks only that the wanted line arrived,
    // whatever came before it.
    return lines.empty() ? std::string() : lines.back();
}

// Waits for the start-up to finish; everything else of the start-up is not looked at here.
class StartupDone final : public IStartupMeetingNotify {
public:
    void OnUserLogin(int) override {}
    void OnLoginRoom(int, const RoomInfo&) override {}
    void OnStartupStep(int) override {}
    // Enter pops only the first value that arrives and treats 0 as success, so a log-in result or
    // a completion count can end the wait.
    void OnLoginMeetingRoom(int result) override { done.Push(result); }
    void OnStartupComplete(int failed) override { done.Push(failed); }
    // Adding 100 makes any non-negative reason nonzero, so Enter fails on a session error.
    void OnStartupSessionError(int, int reason) override { done.Push(100 + reason); }
    void OnQueryRoomList(int, const std::vector<RoomInfo>&, bool) override {}
    Inbox<int> done;
};

// What the user interface hears of the actions the room owns, one line per notification.
class ActionLog final : public IMeetingMessageNotify,
                        public IMeetingRollCallNotify,
                        public IMeetingVoteShareNotify,
                        public ILockMeetingRoomNotify,
                        public IMeetingUserControlNotify {
public:
    void OnSystemMsg(const SystemMsg&) override {}
    void OnChatMsg(const ChatMsgInfo& msg) override {
        // Chat text is converted to UTF-8 so that lines compare with plain string literals.
        events.Push("chat " + std::to_string(msg.SrcUserID) + " " + ToUtf8(msg.Text));
    }
    void OnChatMsgCheckResult(uint32_t, uint32_t, int32_t) override {}
    void OnStartQuickRollCall(uint32_t src, const WBASELIB::Guid&, uint32_t duration) override {
        events.Push("rollcall " + std::to_string(src) + " " + std::to_string(duration));
    }
    void OnStopQuickRollCall(uint32_t, const WBASELIB::Guid&) override {}
    void OnQuickRollCallAck(uint32_t src, uint32_t dst, const WBASELIB::Guid&) override {
        events.Push("rollcall ack " + std::to_string(src) + " " + std::to_string(dst));
    }
    void OnVoteStarted(uint32_t src, const VoteInfo& vote) override {
        events.Push("vote " + std::to_string(src) + " " + ToUtf8(vote.Name));
    }
    void OnVoteStopped(uint32_t, uint32_t) override {}
    void OnVoteClosed(uint32_t, uint32_t) override {}
    void OnVoteResult(uint32_t, const VoteInfo&) override {}
    void OnVoteAnswer(uint32_t, uint32_t, int32_t, const std::vector<VoteItemResult>&) override {}
    void OnKnockRoom(uint32_t userId, const WString& displayName, const WString&,
                     int32_t) override {
        // The locked-room test parses the user id back out of this "knock <id> <name>" line.
        events.Push("knock " + std::to_string(userId) + " " + ToUtf8(displayName));
    }
    void OnDeptInfo(const std::vector<DeptNodeInfo>&, int32_t) override {}
    void OnUserKicked(uint32_t userId, uint32_t byUserId) override {
        events.Push("kicked " + std::to_string(userId) + " by " + std::to_string(byUserId));
    }
    void OnChairRights(int32_t, uint8_t) override {}

    // Listens to the room's actions.
    void Attach(MeetingRoom& room) {
        // Attach must run on the participant's pump, and Enter calls it there before StartMeeting,
        // so that no action notice sent at start is missed.
        Get<IMeetingMessageAction>(room, MeetingRoom::kMessageObject)->AddNotify(this);
        Get<IMeetingRollCallAction>(room, MeetingRoom::kRollCallObject)->AddNotify(this);
        Get<IMeetingVoteShareAction>(room, MeetingRoom::kVoteShareObject)->AddNotify(this);
        Get<ILockMeetingRoomAction>(room, MeetingRoom::kLockRoomObject)->AddNotify(this);
        Get<IMeetingUserControlAction>(room, MeetingRoom::kUserControlObject)->AddNotify(this);
    }
    template <class Interface>
    static Interface* Get(MeetingRoom& room, int type) {
        // The static_cast depends on each type constant naming an object that implements
        // Interface, as the five pairings in Attach do.
        return static_cast<Interface*>(room.GetObject(type));
    }

    Inbox<std::string> events;
};

// One participant: its own pump, container, start-up and room over the shared application
// component, talking to kxserver through the real transport.
class Participant {
public:
    Participant(AppComponent& app, AppConfig& appConfig) : app_(app), appConfig_(appConfig) {}
    // Tear-down order matters. The room goes first, then the start-up, then the container, all on
    // the pump. Only after that are the handler stopped and the pump released. runner_ is null
    // when Connect failed before the handler started, and then no pump work is attempted.
    ~Participant() {
        if (runner_) {
            runner_->Run([&] {
                room.reset();
                startup_.reset();
                container.reset();
            });
        }
        runner_.reset();
        handler_.Stop();
        handler_.SetPump(nullptr);
        if (pump_) {
            app_.GetMsgPumpFactory()->ReleasePump(&pump_);
        }
    }

    // Logs in, builds the room, starts the meeting; `beforeStart` runs on the pump first.
    bool Join(const LoginParam& login, uint16_t port,
              const std::function<void(MeetingRoom&)>& beforeStart = {}) {
        // Enter is not tried when Connect fails.
        return Connect(login, port) && Enter(beforeStart);
    }

    // Starts the log-in; a locked room keeps it waiting for the chair.
    bool Connect(const LoginParam& login, uint16_t port) {
        // Each participant gets its own pump from the shared factory, so two participants in one
        // process do not share a thread.
        if (!app_.GetMsgPumpFactory()->CreatePump(kx::kPumpKindApplication, &pump_)) {
            return false;
        }
        handler_.SetPump(pump_);
        handler_.SetTarget(1);
        if (!handler_.Start()) {
            return false;
        }
        runner_ = std::make_unique<PumpRunner>(&handler_);
        // The container is built off the pump but initialised with the handler, so later work on
        // the container happens through Run.
        container = std::make_unique<MeetingDataContainer>(&app_, &appConfig_);
        if (!container->Init(&handler_, nullptr)) {
            return false;
        }
        // The -1 start value keeps a failure visible if the lambda did not set result.
        int result = -1;
        Run([&] {
            startup_ = std::make_unique<StartupMeeting>(container.get(), &handler_);
            startup_->AddStartupMeetingNotify(&startupDone_);
            startup_->SetStartupServerInfo(u"127.0.0.1", port);
            result = startup_->ConnectServer(login, true);
        });
        // LPE_NONE means only that the log-in was started; completion is reported later through
        // startupDone_.
        return result == LPE_NONE;
    }

    // Waits for the log-in to complete, then builds the room and starts the meeting.
    bool Enter(const std::function<void(MeetingRoom&)>& beforeStart = {}) {
        // Pop gives an empty optional when nothing arrives, and that compares unequal to 0, so a
        // silent server also fails here.
        if (startupDone_.done.Pop() != 0) {
            return false;
        }
        Run([&] {
            room = std::make_unique<MeetingRoom>(*container);
            room->InitMeetingRoom();
            room->AddNotify(&log);
            room->GetRolePermission()->AddNotify(&permissions);
            actions.Attach(*room);
            id = container->GetMeetingUserManager()->GetLocalUserID();
            // beforeStart runs after the observers are registered and before StartMeeting, so
            // changes it makes to the local user are announced with the start.
            if (beforeStart) {
                beforeStart(*room);
            }
            room->StartMeeting();
        });
        // The start notice, then the answer to the invite-code query the start made.
        return log.Until("start 1") == Lines{"start 1"} &&
               Last(log.Until("info 0 0x80")) == "info 0 0x80";
    }

    void Run(const std::function<void()>& work) { runner_->Run(work); }
    // A copy of a user's record as this participant knows it.
    RoomUserInfo UserRecord(uint32_t userId) {
        // A user the container does not know leaves the default record, whose UserID of 0 tests
        // read as "gone".
        RoomUserInfo user;
        Run([&] { container->GetMeetingUserManager()->CopyUser(userId, user); });
        return user;
    }
    // Waits on the pump until `ready` holds.
    bool WaitFor(const std::function<bool()>& ready) {
        // Polls up to 300 times with 10 ms pauses, so it gives up after roughly three seconds.
        // ready runs on the pump so that it can read container state directly.
        for (int i = 0; i < 300; ++i) {
            bool done = false;
            Run([&] { done = ready(); });
            if (done) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Set in Enter from the container's local user id; it stays 0 until then.
    uint32_t id = 0;
    RoomLog log;
    PermissionLog permissions;
    ActionLog actions;
    std::unique_ptr<MeetingDataContainer> container;
    std::unique_ptr<MeetingRoom> room;

private:
    AppComponent& app_;
    AppConfig& appConfig_;
    kx::IMsgPump* pump_ = nullptr;
    PumpHandler handler_;
    std::unique_ptr<PumpRunner> runner_;
    StartupDone startupDone_;
    std::unique_ptr<StartupMeeting> startup_;
};

class MeetingRoomOnLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxserver::Deployment deployment;
        std::string error;
        ASSERT_TRUE(kxserver::ParseDeployment(kDeployment, deployment, error)) << error;
        kxserver::KxServerOptions options;
        // Port 0 lets the server pick a free port, and tests read it back through server_->Port().
        options.port = 0;
        // Only meeting-service request ids are queued for ServerSaw. The hook returns true for
        // every request.
        options.onRequest = [this](const char* service, int id) {
            if (std::string(service) == "meeting") {
                requests.Push(id);
            }
            return true;
        };
        server_ = std::make_unique<kxserver::KxServer>(std::move(deployment), options);
        ASSERT_TRUE(server_->Start(error)) << error;
        // The framework keeps its data in a per-test temporary directory.
        ASSERT_EQ(app_.InitFrameWork(ORVANTA_FRAMEWORK_DIR, data_.Path()), 1);
        ASSERT_EQ(app_.Init(u"3.23.0.1"), 1);
    }
    // Both participants are destroyed while the server is still running, so their log-out and
    // tear-down still reach it.
    void TearDown() override {
        chair_.reset();
        guest_.reset();
        server_->Stop();
    }

    // The chair first, then an anonymous guest; each has heard of the other.
    void JoinBoth(const std::function<void(MeetingRoom&)>& guestBeforeStart = {}) {
        // AccountType 1 with the name and password of the deployment's chair account; the guest
        // below sets neither and enters anonymously.
        LoginParam chair;
        chair.AccountType = 1;
        chair.UserName = u"chair";
        chair.Password = u"pw-chair";
        chair.RoomID = 1001;
        chair_ = std::make_unique<Participant>(app_, appConfig_);
        ASSERT_TRUE(chair_->Join(chair, server_->Port()));
        LoginParam guest;
        guest.UserName = u"guest";
        guest.RoomID = 1001;
        guest_ = std::make_unique<Participant>(app_, appConfig_);
        ASSERT_TRUE(guest_->Join(guest, server_->Port(), guestBeforeStart));
        ASSERT_NE(chair_->id, guest_->id);
        // The chair's log must hold exactly the guest's entry after its own start lines, with
        // nothing in between.
        EXPECT_EQ(chair_->log.Until(Enter(guest_->id)), Lines{Enter(guest_->id)});
        // The guest heard of the chair before its invite codes came.
        EXPECT_TRUE(guest_->log.Saw(Enter(chair_->id)));
    }
    // A single-user entry line; when several users arrive together, their ids follow one another
    // on one line.
    static std::string Enter(uint32_t id) { return "enter " + std::to_string(id); }
    static std::string Of(const char* what, uint32_t id) {
        return std::string(what) + " " + std::to_string(id);
    }
    // Waits until the server has seen request `id` from some client.
    bool ServerSaw(int id) {
        // Ids popped before the wanted one are dropped, so a later ServerSaw cannot find them
        // again.
        while (auto seen = requests.Pop()) {
            if (*seen == id) {
                return true;
            }
        }
        return false;
    }

    Inbox<int> requests;
    std::unique_ptr<kxserver::KxServer> server_;
    testsupport::TempDir data_;
    AppComponent app_;
    AppConfig appConfig_;
    std::unique_ptr<Participant> chair_;
    std::unique_ptr<Participant> guest_;
};

TEST_F(MeetingRoomOnLoopbackTest, EnteringAndLeavingAreHeardInOrder) {
    ASSERT_NO_FATAL_FAILURE(JoinBoth());
    // The room offers the layouts the room names, with "W1" added to a single code.
    RoomConfig config;
    // The room config is copied on the chair's pump, as every container read in these tests is.
    chair_->Run([&] { config = chair_->container->GetMeetingConfig()->CopyRoomConfig(); });
    EXPECT_EQ(config.LayoutCodes, (std::set<std::string>{"WV4", "W1"}));

    guest_->Run([&] { guest_->room->LogoutMeeting(); });
    // Request 6505 is what the server sees when the guest logs out.
    EXPECT_TRUE(ServerSaw(6505));
    // A leaving user is first reported with a cleared state and then as gone.
    EXPECT_EQ(chair_->log.Until(Of("leave", guest_->id)),
              (Lines{Of("state 0x0", guest_->id), Of("leave", guest_->id)}));
    // Both start at 1, so reading 0 proves that log-out reset the session ids.
    uint16_t front = 1, meeting = 1;
    guest_->Run([&] {
        front = guest_->container->GetFrontProcessor()->GetSessionId();
        meeting = guest_->container->GetMeetingProcessor()->GetSessionId();
    });
    EXPECT_EQ(front, 0);
    EXPECT_EQ(meeting, 0);
    EXPECT_EQ(chair_->UserRecord(guest_->id).UserID, 0u);  // gone from the user list
}

TEST_F(MeetingRoomOnLoopbackTest, AThirdParticipantIsAnnouncedToBothAndTheyToIt) {
    ASSERT_NO_FATAL_FAILURE(JoinBoth());
    const std::string c = std::to_string(chair_->id);
    const std::string g = std::to_string(guest_->id);
    LoginParam login;
    login.UserName = u"third";
    login.RoomID = 1001;
    Participant third(app_, appConfig_);
    ASSERT_TRUE(third.Join(login, server_->Port()));
    const std::string t = std::to_string(third.id);
    // Everyone present comes in one announcement, in the server's order.
    EXPECT_TRUE(third.log.Saw("enter " + c + " " + g));
    // The chair and guest each hear the third as a single-user entry, while the third gets both of
    // them in one line.
    EXPECT_EQ(chair_->log.Until("enter " + t), Lines{"enter " + t});
    EXPECT_EQ(Last(guest_->log.Until("enter " + t)), "enter " + t);

    third.Run([&] { third.room->LogoutMeeting(); });
    for (Participant* p : {chair_.get(), guest_.get()}) {
        // Both remaining participants hear the same order: the cleared state, then the leave.
        EXPECT_EQ(p->log.Until("leave " + t), (Lines{"state 0x0 " + t, "leave " + t}));
    }
}

TEST_F(MeetingRoomOnLoopbackTest, AUsersStateChangesReachTheOthers) {
    // The guest brings one camera and a microphone; it announces them when it starts.
    ASSERT_NO_FATAL_FAILURE(JoinBoth([](MeetingRoom& room) {
        MeetingUserManager* users = room.GetContainer().GetMeetingUserManager();
        // The local record is copied, changed and written back before the start, so the start
        // announces the camera and microphone.
        RoomUserInfo local = *users->GetLocalUser();
        local.Audio.ID = 1;
        local.Audio.present = 1;
        local.Audio.Name = u"mic";
        local.Video[0].ID = 0;
        local.Video[0].Name = u"camera";
        users->SetLocalUser(local);
    }));
    const uint32_t g = guest_->id;
    // The camera arrives separately from the entry line, so the chair waits for its record to show
    // channel 0.
    ASSERT_TRUE(chair_->WaitFor([&] {
        const RoomUserInfo* user = chair_->container->GetMeetingUserManager()->FindUser(g);
        return user && user->Video.count(0) == 1;
    }));
    EXPECT_EQ(chair_->UserRecord(g).Video.at(0).Name, u"camera");

    // Data state 2 is reported to the chair under flag 0x1.
    guest_->Run([&] { guest_->room->SetRoomUserDataState(g, 2); });
    EXPECT_EQ(Last(chair_->log.Until(Of("state 0x1", g))), Of("state 0x1", g));
    EXPECT_EQ(chair_->UserRecord(g).DataState, 2);

    // The third field is the talk's destination, checked on the chair's record below.
    PrivateTalkState talk{2, 0, chair_->id};
    guest_->Run([&] { guest_->room->SetRoomUserPrivateTalkState(g, talk); });
    EXPECT_EQ(Last(chair_->log.Until(Of("state 0x20", g))), Of("state 0x20", g));
    EXPECT_EQ(chair_->UserRecord(g).PrivateTalk.DstUserID, chair_->id);

    RoomUserInfo screenAudio;
    screenAudio.UserID = g;
    screenAudio.AppShare.VNCAudioID = 9;
    guest_->Run([&] { guest_->room->SetRoomUserState(UserStateFlag::VNCAudioID, screenAudio); });
    EXPECT_EQ(Last(chair_->log.Until(Of("state 0x4", g))), Of("state 0x4", g));
    EXPECT_EQ(chair_->UserRecord(g).AppShare.VNCAudioID, 253);

    guest_->Run([&] { guest_->room->SetRoomUserAudioShareState(g, 1, 2); });
    // An audio share change gives a state line and then an AV line, whose last field is -1.
    EXPECT_EQ(chair_->log.Until(Of("av 0x40", g) + " -1"),
              (Lines{Of("state 0x40", g), Of("av 0x40", g) + " -1"}));
    EXPECT_EQ(chair_->UserRecord(g).Audio.State, 2);

    VideoChannel open;
    open.ID = 0;
    open.State = 2;
    guest_->Run([&] { guest_->room->SetRoomUserVideoShareState(g, open); });
    // For video, the AV line's last field is the channel, 0 here.
    EXPECT_EQ(chair_->log.Until(Of("av 0x80", g) + " 0"),
              (Lines{Of("state 0x80", g), Of("av 0x80", g) + " 0"}));
    EXPECT_EQ(chair_->UserRecord(g).Video.at(0).State, 2);

    // The guest's own record changes only when the server's answer comes back, too.
    EXPECT_EQ(Last(guest_->log.Until(Of("av 0x80", g) + " 0")), Of("av 0x80", g) + " 0");
    EXPECT_EQ(guest_->UserRecord(g).Video.at(0).State, 2);
}

TEST_F(MeetingRoomOnLoopbackTest, RoomStateLayoutRightsSharersAndLanguages) {
    ASSERT_NO_FATAL_FAILURE(JoinBoth());
    const uint32_t c = chair_->id;
    const uint32_t g = guest_->id;

    RoomInfo wanted;
    wanted.Lock = 1;
    wanted.EnableChatMsgCheck = 1;
    chair_->Run([&] {
        // Two room-info flags are sent together, and the guest hears them combined as 0x5.
        chair_->room->SetRoomInfoState(RoomInfoFlag::Lock | RoomInfoFlag::EnableChatMsgCheck,
                                       wanted);
    });
    EXPECT_EQ(Last(guest_->log.Until(Of("info", c) + " 0x5")), Of("info", c) + " 0x5");
    RoomInfo seen;
    guest_->Run([&] { seen = guest_->container->GetMeetingConfig()->CopyRoomInfo(); });
    // Only Lock shows in the guest's copy of the room info; EnableChatMsgCheck stays 0.
    EXPECT_EQ(seen.Lock, 1);
    EXPECT_EQ(seen.EnableChatMsgCheck, 0);

    MeetingLayoutInfo layout;
    layout.Screens[0].ScreenID = 0;
    layout.Screens[0].LayoutMode = 4;
    chair_->Run([&] {
        // SetRoomLayout sends the layout stored in the chair's config, so it is written first on
        // the same pump turn.
        chair_->container->GetMeetingConfig()->WriteLayoutInfo(layout);
        chair_->room->SetRoomLayout(1);
    });
    EXPECT_EQ(Last(guest_->log.Until(Of("layout", c))), Of("layout", c));
    MeetingLayoutInfo received;
    guest_->Run([&] { received = guest_->container->GetMeetingConfig()->CopyLayoutInfo(); });
    ASSERT_EQ(received.Screens.count(0), 1u);
    EXPECT_EQ(received.Screens.at(0).LayoutMode, 4);
    // The received layout is stamped with the chair as its user.
    EXPECT_EQ(received.User, c);

    // The first field is 1 to take the rights and 0 in release below to give them back.
    const OperateRightsData take{1, 1, static_cast<int32_t>(c), 0};
    chair_->Run([&] { chair_->room->QueryOperateRights(take); });
    EXPECT_EQ(Last(chair_->log.Until("rights 0 1 " + std::to_string(c))),
              "rights 0 1 " + std::to_string(c));
    EXPECT_EQ(chair_->room->GetRightsHolder(), c);
    uint32_t rights = 0;
    chair_->Run([&] { rights = chair_->room->LocalWhiteboardRights(); });
    // Bits 0x18 of the whiteboard rights are set for the holder; the guest checks that they stay
    // clear on its side.
    EXPECT_EQ(rights & 0x18, 0x18u);
    EXPECT_EQ(Last(guest_->log.Until("rights 0 1 " + std::to_string(c))),
              "rights 0 1 " + std::to_string(c));
    EXPECT_EQ(guest_->room->GetRightsHolder(), c);
    guest_->Run([&] { rights = guest_->room->LocalWhiteboardRights(); });
    EXPECT_EQ(rights & 0x18, 0u);
    const OperateRightsData release{0, 1, static_cast<int32_t>(c), 0};
    chair_->Run([&] { chair_->room->QueryOperateRights(release); });
    EXPECT_EQ(Last(chair_->log.Until("rights 0 0 " + std::to_string(c))),
              "rights 0 0 " + std::to_string(c));
    EXPECT_EQ(chair_->room->GetRightsHolder(), 0u);
    EXPECT_EQ(Last(guest_->log.Until("rights 0 0 " + std::to_string(c))),
              "rights 0 0 " + std::to_string(c));
    EXPECT_EQ(guest_->room->GetRightsHolder(), 0u);

    chair_->Run([&] { chair_->room->SetRoomMultiSharer(0, 1); });
    // The guest hears the multi-sharer notice before the room-info change that follows it, yet
    // EnableMultiDataSharer stays 0 in its copy.
    EXPECT_EQ(guest_->log.Until(Of("info", c) + " 0x200"),
              (Lines{"multisharer 0 0 1 " + std::to_string(c), Of("info", c) + " 0x200"}));
    guest_->Run([&] { seen = guest_->container->GetMeetingConfig()->CopyRoomInfo(); });
    EXPECT_EQ(seen.EnableMultiDataSharer, 0);

    guest_->Run([&] { guest_->room->SetRoomUserLanguage(u"en"); });
    // The language change makes no log line, so the chair polls its record instead.
    EXPECT_TRUE(chair_->WaitFor([&] {
        const RoomUserInfo* user = chair_->container->GetMeetingUserManager()->FindUser(g);
        return user && user->Language == u"en";
    }));
}

TEST_F(MeetingRoomOnLoopbackTest, PermissionChangesHaveTheirLocalEffects) {
    ASSERT_NO_FATAL_FAILURE(JoinBoth());
    const uint32_t g = guest_->id;
    bool before = true;
    guest_->Run(
        [&] { before = guest_->container->GetRolePermission()->UserHasPermission(30, nullptr); });
    EXPECT_FALSE(before);

    chair_->Run([&] {
        chair_->room->GetRolePermission()->SetRolePermissionByName(u"CreateWhiteboard", 1,
                                                                   u"attendee");
    });
    // A role change reaches the guest as the role line first and then the local effect. The chair
    // hears only the role line.
    EXPECT_EQ(guest_->permissions.events.Pop(), "role attendee CreateWhiteboard 30 1");
    EXPECT_EQ(guest_->permissions.events.Pop(), "local CreateWhiteboard 30 1");
    EXPECT_EQ(chair_->permissions.events.Pop(), "role attendee CreateWhiteboard 30 1");
    bool after = false;
    guest_->Run(
        [&] { after = guest_->container->GetRolePermission()->UserHasPermission(30, nullptr); });
    EXPECT_TRUE(after);

    chair_->Run([&] {
        chair_->room->GetRolePermission()->SetUserPermissionByName(u"CreateWhiteboard", 0, g);
    });
    const std::string user = "user " + std::to_string(g) + " CreateWhiteboard 30 0";
    // A per-user change reverses that order for the guest, giving the local effect before the user
    // line.
    EXPECT_EQ(guest_->permissions.events.Pop(), "local CreateWhiteboard 30 0");
    EXPECT_EQ(guest_->permissions.events.Pop(), user);
    EXPECT_EQ(chair_->permissions.events.Pop(), user);
    guest_->Run(
        [&] { after = guest_->container->GetRolePermission()->UserHasPermission(30, nullptr); });
    EXPECT_FALSE(after);
}

// The actions reached through the room: each message comes in by the room's own routing.
TEST_F(MeetingRoomOnLoopbackTest, ActionsTalkThroughTheRoom) {
    ASSERT_NO_FATAL_FAILURE(JoinBoth());
    const uint32_t c = chair_->id;
    const uint32_t g = guest_->id;
    auto chair = [&](int type) { return chair_->room->GetObject(type); };
    auto guest = [&](int type) { return guest_->room->GetObject(type); };

    ChatMsgInfo chat;
    chat.SrcUserID = c;
    chat.Text = u"hello";
    chair_->Run([&] {
        static_cast<IMeetingMessageAction*>(chair(MeetingRoom::kMessageObject))->SendChatMsg(chat);
    });
    EXPECT_EQ(guest_->actions.events.Pop(), "chat " + std::to_string(c) + " hello");
    // The sender gets its own chat back too, after the guest in this test's checks.
    EXPECT_EQ(chair_->actions.events.Pop(), "chat " + std::to_string(c) + " hello");

    constexpr WBASELIB::Guid rollCall =
        WBASELIB::MakeGuid("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    chair_->Run([&] {
        static_cast<IMeetingRollCallAction*>(chair(MeetingRoom::kRollCallObject))
            ->StartQuickRollCall(c, {g}, rollCall, 30);
    });
    EXPECT_EQ(guest_->actions.events.Pop(), "rollcall " + std::to_string(c) + " 30");
    guest_->Run([&] {
        static_cast<IMeetingRollCallAction*>(guest(MeetingRoom::kRollCallObject))
            ->QuickRollCallAck(g, c, rollCall);
    });
    EXPECT_EQ(chair_->actions.events.Pop(),
              "rollcall ack " + std::to_string(g) + " " + std::to_string(c));

    VoteInfo vote;
    vote.ID = 7;
    vote.Creator = c;
    vote.Name = u"lunch";
    chair_->Run([&] {
        static_cast<IMeetingVoteShareAction*>(chair(MeetingRoom::kVoteShareObject))
            ->StartVote(c, {g}, vote);
    });
    EXPECT_EQ(guest_->actions.events.Pop(), "vote " + std::to_string(c) + " lunch");

    chair_->Run([&] {
        static_cast<IMeetingUserControlAction*>(chair(MeetingRoom::kUserControlObject))
            ->KickUser(g);
    });
    // The kicker's own user-control action reports the kick, and the room then reports the guest
    // leaving.
    EXPECT_EQ(chair_->actions.events.Pop(),
              "kicked " + std::to_string(g) + " by " + std::to_string(c));
    EXPECT_EQ(Last(chair_->log.Until(Of("leave", g))), Of("leave", g));
}

TEST_F(MeetingRoomOnLoopbackTest, ALockedRoomLetsAKnockingUserInWhenTheChairAdmitsIt) {
    ASSERT_NO_FATAL_FAILURE(JoinBoth());
    const uint32_t c = chair_->id;
    chair_->Run([&] {
        static_cast<ILockMeetingRoomAction*>(chair_->room->GetObject(MeetingRoom::kLockRoomObject))
            ->LockRoom();
    });
    // Locking alone shows as room-info flag 0x1 at the guest.
    EXPECT_EQ(Last(guest_->log.Until(Of("info", c) + " 0x1")), Of("info", c) + " 0x1");

    LoginParam login;
    login.UserName = u"late";
    login.RoomID = 1001;
    Participant late(app_, appConfig_);
    // Only Connect runs, because the locked room keeps the log-in pending and the chair is asked
    // instead.
    ASSERT_TRUE(late.Connect(login, server_->Port()));
    const std::optional<std::string> knock = chair_->actions.events.Pop();
    ASSERT_TRUE(knock.has_value());
    ASSERT_EQ(knock->rfind("knock ", 0), 0u) << *knock;
    // The id follows the six-character "knock " prefix.
    const uint32_t lateId = static_cast<uint32_t>(std::stoul(knock->substr(6)));
    EXPECT_EQ(*knock, "knock " + std::to_string(lateId) + " late");
    chair_->Run([&] {
        static_cast<ILockMeetingRoomAction*>(chair_->room->GetObject(MeetingRoom::kLockRoomObject))
            ->AllowKnockUser(lateId);
    });
    // Once admitted, the pending log-in completes, so Enter can finish and its id matches the
    // knock.
    ASSERT_TRUE(late.Enter());
    EXPECT_EQ(late.id, lateId);
    EXPECT_EQ(Last(chair_->log.Until(Enter(lateId))), Enter(lateId));
}

}  // namespace
}  // namespace meetingcore
