/*
 * Tests the application root against the real framework library. Each test's fixture gives the
 * singleton's component a temporary data folder, then calls Init, and tears down with UnInit and
 * then Destroy, so every test starts with no meetings. Meetings come from CreateMeeting and are
 * downcast to MeetingApplication to reach their pump, data container, startup meeting and room. A
 * meeting created with a main meeting takes that meeting's pump target, and its container links to
 * the main container. Later tests cover lookup by room id, reports read from a meeting's
 * container, the traces written by each destruction path, and UnInit emptying the list and
 * finishing pending pointer releases.
 */
#include "application/KXApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "application/MeetingApplication.h"
#include "application/MeetingReportState.h"
#include "core/PointerReleaseUtil.h"
#include "core/PumpHandler.h"
#include "room/MeetingRolePermission.h"
#include "room/MeetingRoom.h"
#include "startup/MeetingDataContainer.h"
#include "startup/SwitchMeeting.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

// A nonzero pump target for top-level meetings; the second test shows that target 0 is refused
// when no main meeting is given.
constexpr intptr_t kTarget = 0x5150;

// The root object over the real framework library, released with the test.
class KXApplicationTest : public ::testing::Test {
protected:
    // InitFrameWork must return 1 before Init runs; the ASSERTs stop the test at once if the
    // framework does not load.
    void SetUp() override {
        application = KXApplication::Instance();
        ASSERT_EQ(application->GetAppComponent()->InitFrameWork(ORVANTA_FRAMEWORK_DIR, data.Path()),
                  1);
        ASSERT_TRUE(application->Init());
    }
    // UnInit runs before Destroy so that meetings still in the list are torn down while the root
    // exists.
    void TearDown() override {
        application->UnInit();
        KXApplication::Destroy();
    }

    // Returns nullptr when CreateMeeting refuses; dynamic_cast also yields nullptr if the created
    // meeting is not a MeetingApplication.
    MeetingApplication* Create(intptr_t target, IMeetingApplication* main = nullptr) {
        IMeetingApplication* meeting = nullptr;
        if (!application->CreateMeeting(target, main, &meeting)) {
            return nullptr;
        }
        return dynamic_cast<MeetingApplication*>(meeting);
    }

    // Scratch folder passed to the framework as its data path; it lives as long as the fixture.
    testsupport::TempDir data;
    KXApplication* application = nullptr;
};

TEST_F(KXApplicationTest, InitTracesTheProductAndCreatesMeetingsOnTheirOwnPump) {
    MeetingApplication* meeting = Create(kTarget);
    ASSERT_NE(meeting, nullptr);
    EXPECT_TRUE(meeting->IsInitialized());
    ASSERT_NE(meeting->GetPumpHandler(), nullptr);
    EXPECT_EQ(meeting->GetPumpHandler()->GetTarget(), kTarget);
    ASSERT_NE(meeting->GetDataContainer(), nullptr);
    EXPECT_NE(meeting->GetDataContainer()->GetUserManager(), nullptr);
    // The meeting holds the same component and config pointers as the root, not copies of them.
    EXPECT_EQ(meeting->GetAppComponent(), application->GetAppComponent());
    EXPECT_EQ(meeting->GetAppConfig(), application->GetAppConfig());
    EXPECT_EQ(meeting->GetMainMeeting(), nullptr);
    EXPECT_EQ(application->MeetingCount(), 1u);

    // A meeting inside it shares its pump target.
    MeetingApplication* group = Create(0, meeting);
    ASSERT_NE(group, nullptr);
    // Created with target 0, the group meeting reports the main meeting's kTarget instead.
    EXPECT_EQ(group->GetPumpTarget(), kTarget);
    EXPECT_EQ(group->GetMainMeeting(), meeting);
    // The group container points back to the main meeting's container.
    EXPECT_EQ(group->GetDataContainer()->GetMainContainer(), meeting->GetDataContainer());
    // The main meeting starts from nothing, the group meeting from its granted seat.
    ASSERT_NE(meeting->GetStartupMeeting(), nullptr);
    EXPECT_EQ(dynamic_cast<SwitchMeeting*>(meeting->GetStartupMeeting()), nullptr);
    ASSERT_NE(dynamic_cast<SwitchMeeting*>(group->GetStartupMeeting()), nullptr);
    EXPECT_EQ(group->GetStartupMeeting()->GetLoginState(), LS_ROOM_ALLOCED);
    // Destroying the group meeting leaves the main one in the list, so the count is 1 again.
    application->DestoryMeeting(group);
    EXPECT_EQ(application->MeetingCount(), 1u);
}

TEST_F(KXApplicationTest, RefusesATargetlessMeetingAndAMissingOutPointer) {
    IMeetingApplication* meeting = nullptr;
    // Target 0 with no main meeting leaves no pump target to inherit, so creation fails and the
    // out pointer stays null.
    EXPECT_FALSE(application->CreateMeeting(0, nullptr, &meeting));
    EXPECT_EQ(meeting, nullptr);
    // A null out pointer is refused even with a valid target, and neither refusal adds a meeting
    // to the list.
    EXPECT_FALSE(application->CreateMeeting(kTarget, nullptr, nullptr));
    EXPECT_EQ(application->MeetingCount(), 0u);
}

TEST_F(KXApplicationTest, FindsMeetingsByTheirCurrentRoomButNeverRoomZero) {
    MeetingApplication* first = Create(kTarget);
    MeetingApplication* second = Create(kTarget + 1);
    ASSERT_TRUE(first && second);
    RoomInfo room;
    room.RoomID = 88;
    // GetMeeting matches against the room info in each meeting's config, so a room written after
    // creation is found.
    second->GetDataContainer()->GetMeetingConfig()->WriteRoomInfo(room);
    IMeetingApplication* found = nullptr;
    ASSERT_TRUE(application->GetMeeting(88, &found));
    EXPECT_EQ(found, second);
    // No meeting is in room 89.
    EXPECT_FALSE(application->GetMeeting(89, &found));
    // The first meeting has room id 0, which is never looked up.
    EXPECT_FALSE(application->GetMeeting(0, &found));
    // A null out pointer fails even though room 88 exists.
    EXPECT_FALSE(application->GetMeeting(88, nullptr));
}

TEST_F(KXApplicationTest, ReportsDescribeTheMeetingFromItsContainer) {
    MeetingApplication* meeting = Create(kTarget);
    ASSERT_NE(meeting, nullptr);
    // The report is built before any user or login is written and still returns them below, so it
    // reads the container at query time.
    MeetingReportState report(meeting);
    ReportLocalUser user;
    uint32_t address = 0;
    // No meeting session yet.
    EXPECT_FALSE(report.GetMeetingServerAddress(address));

    RoomUserInfo local;
    local.UserID = 1001;
    local.Name = u"chair";
    local.Info.DisplayName = u"Chair Person";
    local.Role = u"chairman";
    local.Audio.State = 2;
    local.DataState = 1;
    // Each field set here is read back one for one by GetLocalUser.
    meeting->GetDataContainer()->GetMeetingUserManager()->SetLocalUser(local);
    LoginParam login;
    login.AccountType = 1;
    login.UserName = u"chair";
    // With AccountType 1 and a user name written, IsAccountLogin reports true.
    meeting->GetDataContainer()->GetMeetingConfig()->WriteLoginParam(login);

    ASSERT_TRUE(report.GetLocalUser(user));
    EXPECT_EQ(user.UserID, 1001);
    EXPECT_EQ(user.Name, u"chair");
    EXPECT_EQ(user.DisplayName, u"Chair Person");
    EXPECT_EQ(user.Role, u"chairman");
    EXPECT_EQ(user.AudioState, 2);
    EXPECT_EQ(user.DataState, 1);
    WBASELIB::WString name;
    ASSERT_TRUE(report.GetLoginUserName(name));
    EXPECT_EQ(name, u"chair");
    EXPECT_TRUE(report.IsAccountLogin());
    ReportServerRecord server;
    EXPECT_FALSE(report.GetReportServer(server)) << "no meeting manager hands one out";
}

TEST_F(KXApplicationTest, DestroyingAMeetingOutsideTheListStillDestroysIt) {
    testsupport::TraceCapture traces;
    // Built outside CreateMeeting, so the root's list never holds it, but
    // DestoryMeetingApplication must still tear it down.
    auto stray = std::make_unique<MeetingApplication>(application->GetAppComponent(),
                                                      application->GetAppConfig());
    ASSERT_TRUE(stray->Init(kTarget, nullptr));
    // release hands ownership to the root; the unique_ptr no longer deletes the meeting.
    application->DestoryMeetingApplication(stray.release());
    // The order of the two "over." lines shows DestoryMeetingApplication finishes DestoryMeeting
    // before its own trace.
    EXPECT_EQ(traces.Matching("over."),
              (std::vector<std::string>{"KXApplication::DestoryMeeting over.\n",
                                        "KXApplication::DestoryMeetingApplication over.\n"}));
    EXPECT_EQ(traces.Matching("MeetingApplication::Destroy").size(),
              2u);  // Destroy, then the destructor's
    traces.Clear();
    // A null meeting returns before writing any trace.
    application->DestoryMeetingApplication(nullptr);
    EXPECT_TRUE(traces.Texts().empty());
}

TEST_F(KXApplicationTest, ComponentsStartOnceAndTheRoomHandsOutItsObjects) {
    MeetingApplication* meeting = Create(kTarget);
    ASSERT_NE(meeting, nullptr);
    EXPECT_TRUE(meeting->StartComponents());
    EXPECT_TRUE(meeting->GetDataContainer()->ComponentsCreated());
    // A second call also succeeds once the components exist.
    EXPECT_TRUE(meeting->StartComponents());
    // The framework offers neither component A nor B: none, and starting still succeeds.
    EXPECT_EQ(meeting->GetComponentA(), nullptr);
    EXPECT_EQ(meeting->GetComponentB(), nullptr);
    // The room exists from Init; its actions once it is initialised.
    MeetingRoom* room = meeting->GetMeetingRoom();
    ASSERT_NE(room, nullptr);
    // Type 0 is the room as its state action, ready right after Init; type 1 stays null until
    // InitMeetingRoom.
    EXPECT_EQ(meeting->GetObject(0), static_cast<IMeetingStateAction*>(room));
    EXPECT_EQ(meeting->GetObject(1), nullptr);
    ASSERT_TRUE(room->InitMeetingRoom());
    EXPECT_EQ(meeting->GetObject(1),
              static_cast<IRolePermissionAction*>(room->GetRolePermission()));
    // A type above the known ones and a negative one both give null.
    for (int type : {24, -1}) {
        EXPECT_EQ(meeting->GetObject(type), nullptr) << type;
    }
    // The components started here are released before TearDown runs UnInit.
    meeting->ReleaseComponents();
}

TEST_F(KXApplicationTest, UnInitDestroysEveryMeeting) {
    ASSERT_NE(Create(kTarget), nullptr);
    ASSERT_NE(Create(kTarget + 1), nullptr);
    testsupport::TraceCapture traces;
    application->UnInit();
    EXPECT_EQ(application->MeetingCount(), 0u);
    // Each of the two meetings traces MeetingApplication::Destroy twice, once from Destroy and
    // once from its destructor: 2 × 2 = 4.
    EXPECT_EQ(traces.Matching("MeetingApplication::Destroy").size(), 4u);
    // UnInit's own trace comes last, so all meeting teardown is done before it returns.
    EXPECT_EQ(traces.Texts().back(), "KXApplication::UnInit over.\n");
}

TEST_F(KXApplicationTest, UnInitFinishesTheDeferredReleasesAndStopsTheirThread) {
    // QueryInterface always refuses and AddRef returns a fixed 2; only Release counts calls.
    struct Component final : kx::IKXUnknown {
        kx::KXRESULT QueryInterface(const kx::Guid&, void** out) override {
            *out = nullptr;
            return kx::KX_E_NOINTERFACE;
        }
        uint32_t AddRef() override { return 2; }
        uint32_t Release() override { return static_cast<uint32_t>(++releases); }
        int releases = 0;
    } component;
    PointerReleaseUtil* util = PointerReleaseUtil::Instance();
    ASSERT_TRUE(util->Start(true, nullptr));
    // Queues the component to be released later instead of releasing it during this call.
    ASSERT_TRUE(util->ReleaseComoponentPointerLater(&component, nullptr));
    testsupport::TraceCapture traces;
    application->UnInit();
    // UnInit performs the queued release exactly once.
    EXPECT_EQ(component.releases, 1);
    // No utility instance remains after UnInit.
    EXPECT_EQ(PointerReleaseUtil::Existing(), nullptr);
    // Among the worker thread's traces, one must report that the thread exited.
    const auto worker = traces.Matching("PointerReleaseUtil::ThreadProcEx thread(");
    EXPECT_TRUE(std::any_of(worker.begin(), worker.end(),
                            [](const std::string& line) { return line.ends_with(") exited.\n"); }));
    EXPECT_EQ(traces.Texts().back(), "KXApplication::UnInit over.\n");
}

// Runs without the fixture: PreInit fails when the product file it is given does not exist, and
// Destroy still releases the singleton that Instance made.
TEST(KXApplicationPreInitTest, FailsWithoutAProductConfiguration) {
    testsupport::TempDir folder;
    KXApplication* application = KXApplication::Instance();
    EXPECT_FALSE(application->PreInit(folder.Path() / "missing.data", ORVANTA_FRAMEWORK_DIR,
                                      folder.Path(), folder.Path()));
    KXApplication::Destroy();
}

}  // namespace
}  // namespace meetingcore
