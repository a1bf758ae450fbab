#include "startup/MeetingDataContainer.h"

#include <gtest/gtest.h>

#include "application/AppComponent.h"
#include "core/AppConfig.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

// Loads and initializes a real AppComponent for every test; the AppConfig is separate and passed
// to each container beside it.
class MeetingDataContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The framework comes from the build's framework directory, and the temporary directory is
        // its data path; both calls report success as 1.
        ASSERT_EQ(app.InitFrameWork(ORVANTA_FRAMEWORK_DIR, data.Path()), 1);
        ASSERT_EQ(app.Init(u"3.23.0.1"), 1);
    }
    // It is declared before app, so it is destroyed after it: members are destroyed in reverse
    // order.
    testsupport::TempDir data;
    AppComponent app;
    AppConfig appConfig;
};

TEST_F(MeetingDataContainerTest, InitCreatesTheMeetingObjectsAndComponentsOnlyOnce) {
    MeetingDataContainer container(&app, &appConfig);
    // Before Init no meeting object exists, and InitComponents has nothing to build on, so it
    // fails.
    EXPECT_EQ(container.GetUserManager(), nullptr);
    EXPECT_FALSE(container.InitComponents(nullptr));
    ASSERT_TRUE(container.Init(nullptr, nullptr));
    ASSERT_NE(container.GetUserManager(), nullptr);
    ASSERT_NE(container.GetMeetingConfig(), nullptr);
    ASSERT_NE(container.GetCallInfoManager(), nullptr);
    ASSERT_NE(container.GetRolePermissionEngine(), nullptr);
    ASSERT_NE(container.GetProductFunctionsEngine(), nullptr);
    ASSERT_NE(container.GetTranslateEngine(), nullptr);
    // No meeting session has been joined yet, so the session id is 0.
    EXPECT_EQ(container.GetMeetingSessionID(), 0u);
    // Unknown product functions count as available until the server says otherwise.
    EXPECT_TRUE(container.GetProductFunctionsEngine()->IsFunctionEnabled(0));
    // An unknown function's display value is 8 before any server data arrives.
    EXPECT_EQ(container.GetProductFunctionsEngine()->GetDisplayValue(0), 8);

    // After Init, the components are made even without a pump.
    EXPECT_TRUE(container.InitComponents(nullptr));
    EXPECT_TRUE(container.ComponentsCreated());
    EXPECT_EQ(container.GetAVShareComponent(), nullptr) << "without a pump it does not start";
    // A repeated call succeeds as well.
    EXPECT_TRUE(container.InitComponents(nullptr));
}

TEST_F(MeetingDataContainerTest, TheAVShareComponentIsMadeOnceOnTheMeetingsPump) {
    // A pump of the application kind comes from the application's factory, is wrapped in a
    // PumpHandler and started before any container uses it.
    kx::IMsgPump* rawPump = nullptr;
    ASSERT_TRUE(app.GetMsgPumpFactory()->CreatePump(kx::kPumpKindApplication, &rawPump));
    PumpHandler pump;
    pump.SetPump(rawPump);
    ASSERT_TRUE(pump.Start());
    {
        // The container lives in its own scope so that it is destroyed while the pump still runs.
        MeetingDataContainer container(&app, &appConfig);
        ASSERT_TRUE(container.Init(&pump, nullptr));
        EXPECT_EQ(container.GetAVShareComponent(), nullptr);
        // Init with a pump is not enough: the AV share component appears only when InitComponents
        // is given the pump.
        ASSERT_TRUE(container.InitComponents(&pump));
        AVShareComponent* made = container.GetAVShareComponent();
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(container.InitComponents(&pump));
        // The second call keeps the component it made the first time.
        EXPECT_EQ(container.GetAVShareComponent(), made);
    }
    // Teardown runs in the reverse order of setup: stop the handler, detach the raw pump from it,
    // then give the raw pump back to the factory.
    pump.Stop();
    pump.SetPump(nullptr);
    app.GetMsgPumpFactory()->ReleasePump(&rawPump);
}

TEST_F(MeetingDataContainerTest, WithoutTheApplicationComponentTheComponentsAreNotCreated) {
    // The container is given no AppComponent; Init still succeeds, but the components cannot be
    // built.
    MeetingDataContainer container(nullptr, &appConfig);
    ASSERT_TRUE(container.Init(nullptr, nullptr));
    EXPECT_FALSE(container.InitComponents(nullptr));
    EXPECT_FALSE(container.ComponentsCreated());
}

TEST_F(MeetingDataContainerTest, RoomDataTakesTheRoomOverridesAndExchangesAPortraitCamera) {
    struct Case {
        int32_t vertical;
        int32_t width, height;
        int32_t storedWidth, storedHeight;
    };
    // For a portrait camera (vertical 1) a landscape 1280x720 room is stored as 720x1280, and an
    // already portrait 720x1280 stays as it is. With vertical 0, 1280x720 is kept.
    for (Case c : {Case{0, 1280, 720, 1280, 720}, Case{1, 1280, 720, 720, 1280},
                   Case{1, 720, 1280, 720, 1280}}) {
        // The product config is changed before each container is built, so that container reads
        // the case's camera mode.
        ProductConfig product = appConfig.CopyProductConfig();
        product.CameraVerticalMode = c.vertical;
        appConfig.SetProductConfig(product);
        MeetingDataContainer container(&app, &appConfig);
        ASSERT_TRUE(container.Init(nullptr, nullptr));
        IMeetingConfig* config = container.GetMeetingConfig();
        RoomInfo front;
        front.RoomID = 42;
        front.Token = "t0k";
        front.RoomUserID = 7;
        // The front server's room info is written first, as it is when a seat is granted.
        config->WriteRoomInfo(front);

        RoomSrvInfo srv;
        srv.Version = "3.0";
        ServerParam vnc;
        vnc.Kind = kServerVNC;
        vnc.Servers.push_back({0, u"10.0.0.9"});
        // The room server info carries its server parameters keyed by kind.
        srv.Servers[kServerVNC] = vnc;
        RoomInfo answer;
        answer.RoomID = 999;  // not taken: the front server's room id stays
        answer.Name = u"Board";
        answer.Lock = 1;
        answer.EnableMultiLanguage = 1;
        answer.StartTime = 123456;
        RoomConfig roomConfig;
        roomConfig.VideoWidth = c.width;
        roomConfig.VideoHeight = c.height;
        RoomDefaultAVConfig av;
        av.UseSetting = 1;
        // SetRoomData merges the meeting server's answer into the room the front server stored.
        container.SetRoomData(srv, answer, roomConfig, av);

        const RoomInfo* stored = config->ReadRoomInfo();
        // The room id and token stay those of the front server, while name, lock, multi-language
        // and start time come from the answer.
        EXPECT_EQ(stored->RoomID, 42u);
        EXPECT_EQ(stored->Token, "t0k");
        EXPECT_EQ(stored->Name, u"Board");
        EXPECT_EQ(stored->Lock, 1);
        EXPECT_EQ(stored->EnableMultiLanguage, 1);
        EXPECT_EQ(stored->StartTime, 123456);
        EXPECT_EQ(config->ReadRoomConfig()->VideoWidth, c.storedWidth);
        EXPECT_EQ(config->ReadRoomConfig()->VideoHeight, c.storedHeight);
        // The stored video size is also written back into the application's product config.
        EXPECT_EQ(appConfig.GetProductConfig()->Room.VideoWidth, c.storedWidth);
        EXPECT_EQ(config->ReadRoomDefaultAVConfig()->UseSetting, 1);
        ServerParam out;
        // The server parameters in the room server info become readable by kind through the
        // meeting config.
        ASSERT_TRUE(config->CopyServerParam(kServerVNC, out));
        EXPECT_EQ(out, vnc);
        EXPECT_EQ(config->ReadRoomSrvInfo()->Version, "3.0");
    }
}

TEST_F(MeetingDataContainerTest, LocalUserComesFromTheAnswerWithTheRoomUserIdAndNoSharing) {
    MeetingDataContainer container(&app, &appConfig);
    ASSERT_TRUE(container.Init(nullptr, nullptr));
    IMeetingConfig* config = container.GetMeetingConfig();
    LoginParam login;
    login.AccountType = 1;
    login.UserName = u"alice";
    config->WriteLoginParam(login);
    RoomInfo room;
    room.RoomUserID = 501;
    config->WriteRoomInfo(room);

    // The answer carries user id 3 and state 2 for data, audio and video; the local user is stored
    // with none of that sharing.
    RoomUserInfo answer;
    answer.UserID = 3;
    answer.Role = u"chairman";
    answer.DataState = 2;
    answer.Audio.State = 2;
    answer.Video[0] = VideoChannel{0, 2, 0, 1, u"cam", u"", u""};
    // One department and a permission exception that denies KickUser come along with the answer.
    container.SetLocalUser(answer, {DeptNodeInfo{1, u"d1", u"Sales", u""}},
                           {{u"KickUser", PermissionDenied}});

    const RoomUserInfo* local = container.GetUserManager()->GetLocalUser();
    // The id is the room user id from the stored RoomInfo (501), not the answer's 3.
    EXPECT_EQ(local->UserID, 501u);
    EXPECT_EQ(local->Role, u"chairman");
    // The display name comes from the login user name.
    EXPECT_EQ(local->Info.DisplayName, u"alice");
    EXPECT_EQ(local->DataState, 0);
    EXPECT_EQ(local->Audio.State, 0);
    EXPECT_EQ(local->Video.at(0).State, 0);
    // The department list reaches the meeting user manager.
    EXPECT_EQ(container.GetMeetingUserManager()->GetDeptListA().size(), 1u);

    // The chairman role lists two permissions; the exception passed to SetLocalUser takes
    // precedence over the role for one of them.
    container.InitRolePermission(
        std::make_shared<RoleList>(RoleList{{u"chairman", {u"KickUser", u"LockMeeting"}}}),
        std::make_shared<RolePermissionMap>());
    EXPECT_FALSE(container.GetRolePermissionEngine()->UserHasPermission(
        67, nullptr));  // the exception denies
    EXPECT_TRUE(container.GetRolePermissionEngine()->UserHasPermission(72, nullptr));
}

TEST_F(MeetingDataContainerTest, ForwardsTraceAndSayWhenTheEngineIsMissing) {
    testsupport::TraceCapture traces;
    // This container never had Init, so neither the product-function engine nor the
    // role-permission engine exists.
    MeetingDataContainer bare(&app, &appConfig);
    bare.InitProductFunctions({}, true);
    bare.UpdateRolePermission(u"chairman", u"KickUser", true);
    // Each forwarder traces its entry line and then a failure line, in call order.
    EXPECT_EQ(traces.Texts(),
              (std::vector<std::string>{
                  "meetingcore::MeetingDataContainer::InitProductFunctions()\n",
                  "meetingcore::MeetingDataContainer::InitProductFunctions(), Init failed.\n",
                  "meetingcore::MeetingDataContainer::UpdateRolePermission()\n",
                  "meetingcore::MeetingDataContainer::UpdateRolePermission(), Update failed.\n",
              }));

    MeetingDataContainer container(&app, &appConfig);
    ASSERT_TRUE(container.Init(nullptr, nullptr));
    // Traces from Init are cleared so that only the translate call's lines count.
    traces.Clear();
    container.InitTranslateInfo({{9, TranslateInfo{u"zh", u"", u"en", u""}}}, true);
    // Only the entry line is traced: with the engine present there is no failure line.
    EXPECT_EQ(traces.Matching("MeetingDataContainer"),
              std::vector<std::string>{"meetingcore::MeetingDataContainer::InitTranslateInfo()\n"});
    // The translation entry for user 9 makes that user a translator, and the true flag leaves the
    // info complete.
    EXPECT_TRUE(container.GetTranslateEngine()->IsTranslator(9));
    EXPECT_TRUE(container.GetTranslateEngine()->IsComplete());
}

}  // namespace
}  // namespace meetingcore
