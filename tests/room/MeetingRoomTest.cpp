/*
 * Tests MeetingRoom against fake sessions. Each test either delivers a server message under its
 * numeric id through the fixture's Deliver or calls one of the room's request methods. It then
 * checks what came out: the requests recorded by Sent(), the observer lines collected in log_,
 * trace output caught by TraceCapture, and the user and room records in the data container. Free
 * helpers build users and camera channels, and the fixture adds shortcuts for user-enter and
 * user-state messages and for reading a stored user back. The tests cover start-up waiting on role
 * permission data, merging of room and user state, rights, layouts, outgoing requests, session
 * filtering, object lookup and the layout-code table.
 */
#include "room/MeetingRoom.h"

#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"
#include "protocol/MeetingServerMessages.h"
#include "records/LayoutCodes.h"
#include "room/MeetingRolePermission.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using testsupport::SentRequest;
using Lines = std::vector<std::string>;

// Its index in the permission-name table.
constexpr int kVideoCanBeBroadcasted = 12;

// Builds a bare user with the given role and a fixed display name; audio and video stay
// default-constructed, so the user announces no devices.
RoomUserInfo User(uint32_t id, const char16_t* role = u"attendee") {
    RoomUserInfo user;
    user.UserID = id;
    user.Role = role;
    user.Info.DisplayName = u"User";
    return user;
}

// Builds one video channel; the tests use state 0 for a closed camera and 2 for an open one.
VideoChannel Camera(uint8_t id, uint8_t state, const char16_t* name = u"cam") {
    VideoChannel channel;
    channel.ID = id;
    channel.State = state;
    channel.Name = name;
    return channel;
}

// Fixture constructed with the room part enabled and the app config part off; the helpers below
// wrap delivery of user-enter and user-state messages.
class MeetingRoomTest : public testsupport::MeetingOnFakeSessions {
protected:
    MeetingRoomTest() : MeetingOnFakeSessions({.appConfig = false, .room = true}) {}

    // A user with an audio device and two cameras, as the server announces it.
    static RoomUserInfo Equipped(uint32_t id) {
        RoomUserInfo user = User(id);
        user.Audio.ID = 1;
        user.Audio.present = 1;
        user.Audio.Name = u"mic";
        // Both cameras start closed, so an equipped user reports no active video until a test
        // opens one.
        user.Video[0] = Camera(0, 0);
        user.Video[1] = Camera(1, 0);
        return user;
    }
    // The first vector is the terminal-user list and stays empty here; no per-user permission
    // exceptions are passed, so the role alone decides what the users may broadcast.
    void Enter(std::vector<RoomUserInfo> users) {
        Deliver(6602, std::make_shared<UsersEnterMsg>(std::vector<RoomUserInfo>{}, std::move(users),
                                                      UserPermissionMap{}));
    }
    // The flags select which parts of the incoming record the room copies into the stored user.
    void State(uint32_t flags, const RoomUserInfo& user) {
        Deliver(6609, std::make_shared<UserStateMsg>(flags, user));
    }
    // A missing user fails the current test with its id and yields a default-constructed record.
    RoomUserInfo Stored(uint32_t id) {
        RoomUserInfo user;
        EXPECT_TRUE(Users()->CopyUser(id, user)) << id;
        return user;
    }
};

// ---- Starting -------------------------------------------------------------------------------

TEST_F(MeetingRoomTest, StartWaitsForTheRoleDataAndGoesOutOnceWhenItArrives) {
    RoomUserInfo local = Equipped(kLocalId);
    local.Role = u"attendee";
    Users()->SetLocalUser(local);

    testsupport::TraceCapture trace;
    // No role data has arrived yet, so the start only records that it was asked for: nothing is
    // sent and no observer hears anything.
    room_->StartMeeting();
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_TRUE(room_->IsStartRequested());

    auto roles = std::make_shared<RoleList>(
        RoleList{{u"attendee", {u"AudioCanBeBroadcasted"}}, {u"chairman", {}}});
    // The role data completes the pending start. Three requests go out in order: 6517; then 6508
    // for the local user (id 100), with the audio device and no cameras because the attendee role
    // lacks VideoCanBeBroadcasted; then 6534 with InviteCode 1.
    Deliver(6631,
            std::make_shared<RolePermissionDataMsg>(roles, std::make_shared<RolePermissionMap>()));
    std::vector<SentRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, 6517);
    EXPECT_EQ(sent[1].id, 6508);
    EXPECT_EQ(sent[1].Field("UserID"), "100");
    EXPECT_EQ(sent[1].Count("Audio"), 1);
    EXPECT_EQ(sent[1].Count("Video"), 0);
    EXPECT_EQ(sent[2].id, 6534);
    EXPECT_EQ(sent[2].Field("InviteCode"), "1");
    EXPECT_EQ(log_.Take(), Lines{"start 1"});
    // The cameras the role forbids are also removed from the stored local user, not just left out
    // of the request.
    EXPECT_TRUE(Stored(kLocalId).Video.empty());
    EXPECT_EQ(trace.Matching("MeetingRoom::MeetingRolePermission::OnRolePermissionData"),
              Lines{"MeetingRoom::MeetingRolePermission::OnRolePermissionData: Init Permission "
                    "Completed;\n"});

    // The server sending its role data again later does not start the meeting a second time.
    Deliver(6631,
            std::make_shared<RolePermissionDataMsg>(roles, std::make_shared<RolePermissionMap>()));
    // The start is consumed by the first role data, so a repeat delivery sends nothing more.
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(log_.Take().empty());
}

// The meeting session closed while the start-up still held it: the start-up heard the close,
// the room finds a processor without a session. Whether or not the role data came first, the
// start tells the observers at once, sends nothing and does not claim a started meeting.
TEST_F(MeetingRoomTest, AStartWithoutAMeetingSessionTellsTheSessionClosed) {
    // Runs twice, once with the permission engine already initialized and once without, to show
    // the missing session wins in both orders.
    for (const bool rolesKnown : {false, true}) {
        SCOPED_TRACE(rolesKnown ? "role data known" : "role data not yet known");
        if (rolesKnown) {
            SetRoles({u"AudioCanBeBroadcasted"});
        }
        ASSERT_EQ(Engine()->IsInitialized(), rolesKnown);
        // Closes the meeting processor's session before the start, so the room then finds a
        // processor without a session.
        container_->GetMeetingProcessor()->Closed();
        // Drains the requests recorded so far, so the emptiness check below covers only the start.
        Sent();
        testsupport::TraceCapture trace;
        // Re-initialises the room after the close so the start runs on a fresh room over the
        // closed processor.
        ASSERT_TRUE(room_->InitMeetingRoom());
        room_->StartMeeting();
        EXPECT_EQ(log_.Take(), Lines{"session closed"});
        EXPECT_TRUE(Sent().empty());
        EXPECT_FALSE(room_->IsStartRequested());
        EXPECT_EQ(trace.Matching("MeetingRoom::StartMeeting no meeting session"),
                  Lines{"MeetingRoom::StartMeeting no meeting session.\n"});
    }
}

// Expected number of Audio and Video elements in the local user's 6508 announcement for each
// combination of granted permissions.
struct AnnounceCase {
    const char* name;
    bool audioAllowed, videoAllowed;
    int audioElements, videoElements;
};

class StartAnnouncesTest : public MeetingRoomTest,
                           public ::testing::WithParamInterface<AnnounceCase> {};

TEST_P(StartAnnouncesTest, OnlyTheDevicesTheLocalUserMayBroadcast) {
    const AnnounceCase& c = GetParam();
    Users()->SetLocalUser(Equipped(kLocalId));
    std::set<WBASELIB::WString> granted;
    if (c.audioAllowed)
        granted.insert(u"AudioCanBeBroadcasted");
    if (c.videoAllowed)
        granted.insert(u"VideoCanBeBroadcasted");
    // Grants exactly the chosen permissions to the role before starting, so the start goes out at
    // once instead of waiting.
    SetRoles(granted);
    room_->StartMeeting();
    std::vector<SentRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].Count("Audio"), c.audioElements);
    EXPECT_EQ(sent[1].Count("Video"), c.videoElements);
    if (c.videoElements) {
        // Announced as added devices.
        EXPECT_STREQ(sent[1]
                         .Cmd()
                         ->FirstChildElement("Video")
                         ->FirstChildElement("Operation")
                         ->Attribute("val"),
                     "1");
    }
    // The stored local user is trimmed the same way as the announcement: audio present only when
    // allowed, both cameras or none.
    const RoomUserInfo local = Stored(kLocalId);
    EXPECT_EQ(local.Audio.present, c.audioAllowed ? 1 : 0);
    EXPECT_EQ(local.Video.size(), c.videoAllowed ? 2u : 0u);
}

// Test names may hold only letters, digits and underscores, so the generator turns each space into
// '_', for example "audio only" into "audio_only".
INSTANTIATE_TEST_SUITE_P(Permissions, StartAnnouncesTest,
                         ::testing::Values(AnnounceCase{"both", true, true, 1, 2},
                                           AnnounceCase{"audio only", true, false, 1, 0},
                                           AnnounceCase{"video only", false, true, 0, 2},
                                           AnnounceCase{"neither", false, false, 0, 0}),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// ---- Room state -----------------------------------------------------------------------------

TEST_F(MeetingRoomTest, SetRoomInfoStateStoresAndSendsOnlyTheNamedFields) {
    RoomInfo wanted;
    wanted.Lock = 1;
    wanted.Mode = 3;
    wanted.EnableSendFile = 0;
    const RoomInfo before = Config()->CopyRoomInfo();

    // A zero flag mask names no field: nothing is sent and the stored room info is left unchanged.
    room_->SetRoomInfoState(0, wanted);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Config()->CopyRoomInfo(), before);

    // Only Lock and Mode are named, so EnableSendFile is neither sent in request 6510 nor stored,
    // even though the record sets it.
    room_->SetRoomInfoState(RoomInfoFlag::Lock | RoomInfoFlag::Mode, wanted);
    std::vector<SentRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 6510);
    EXPECT_EQ(sent[0].Field("Lock"), "1");
    EXPECT_EQ(sent[0].Field("Mode"), "3");
    EXPECT_EQ(sent[0].Count("EnableSendFile"), 0);
    const RoomInfo after = Config()->CopyRoomInfo();
    EXPECT_EQ(after.Lock, 1);
    EXPECT_EQ(after.Mode, 3);
    EXPECT_EQ(after.EnableSendFile, before.EnableSendFile);
}

// The case comments fix the bits used here: 0x1 is Lock, 0x4 EnableChatMsgCheck, 0x2 Mode and
// 0x800 the server record.
TEST_F(MeetingRoomTest, RoomStateAppliesTheFirstNamedFieldOnlyAndReportsEveryFlag) {
    struct Case {
        uint32_t flags;
        uint8_t lock, chatCheck, mode, recordStatus;
    };
    // The incoming record sets every field; only the first flag in the room's order lands.
    const Case cases[] = {
        {0x5, 1, 0, 0, 0},    // Lock before EnableChatMsgCheck
        {0x4, 0, 1, 0, 0},    // EnableChatMsgCheck alone
        {0x2, 0, 0, 0, 0},    // Mode is never applied on receipt
        {0x802, 0, 0, 0, 1},  // Mode skipped, the server record applied
    };
    // The loop covers one or two named fields per case and checks which single field the room
    // applies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        RoomInfo reset = Config()->CopyRoomInfo();
        // Zeroes the four fields before every case so one case's applied field cannot leak into
        // the next.
        reset.Lock = reset.EnableChatMsgCheck = reset.Mode = reset.ServerRecordStatus = 0;
        Config()->WriteRoomInfo(reset);
        RoomInfo in;
        in.Lock = in.EnableChatMsgCheck = in.Mode = in.ServerRecordStatus = 1;
        in.RecordStartTime = 77;
        Deliver(6610, std::make_shared<RoomStateMsg>(7u, c.flags, in));
        const RoomInfo stored = Config()->CopyRoomInfo();
        EXPECT_EQ(stored.Lock, c.lock);
        EXPECT_EQ(stored.EnableChatMsgCheck, c.chatCheck);
        EXPECT_EQ(stored.Mode, c.mode);
        EXPECT_EQ(stored.ServerRecordStatus, c.recordStatus);
        // RecordStartTime comes along only with the server record, so 77 appears only in the 0x802
        // case.
        EXPECT_EQ(stored.RecordStartTime, c.recordStatus ? 77u : 0u);
        // The observer line carries the sender 7 and the flags exactly as received, in hex,
        // whatever the room actually applied.
        EXPECT_EQ(log_.Take(), Lines{"info 7 " + testsupport::RoomLog::Hex(c.flags)});
    }
}

// ---- Users ----------------------------------------------------------------------------------

TEST_F(MeetingRoomTest, EnteringUsersAreMergedAnnouncedAndTheirActiveStatesReported) {
    // Audio is granted but video is not, so entering users lose their cameras.
    SetRoles({u"AudioCanBeBroadcasted"});  // no VideoCanBeBroadcasted
    RoomUserInfo phone = User(300);
    phone.TerminalType = 16;
    RoomUserInfo talker = Equipped(201);
    talker.Audio.State = 2;
    talker.DataState = 2;
    talker.Video[0].State = 2;  // dropped with the video channels
    RoomUserInfo quiet = Equipped(202);
    RoomUserInfo sharer = User(203);
    sharer.AppShare.VNCState = 2;
    sharer.MediaShare.MediaShareState = 3;

    testsupport::TraceCapture trace;
    // The terminal-user list goes first, so the phone ends up in the terminal map while the other
    // three go to the ordinary user map.
    Deliver(6602, std::make_shared<UsersEnterMsg>(std::vector<RoomUserInfo>{phone},
                                                  std::vector<RoomUserInfo>{talker, quiet, sharer},
                                                  UserPermissionMap{}));
    // Terminal users are announced before ordinary users, then one state line per active part.
    // Talker 201 reports 0x1 (data) and 0x40 (audio); its open camera is not reported because the
    // video channels were dropped. Sharer 203 reports 0x2 and 0x8 for its app and media shares.
    EXPECT_EQ(log_.Take(), (Lines{"enter 300", "enter 201 202 203", "state 0x1 201",
                                  "state 0x40 201", "state 0x2 203", "state 0x8 203"}));
    EXPECT_EQ(trace.Matching("OnUserEnter"), Lines{"OnUserEnter:(1)(3)(1).\n"});
    EXPECT_TRUE(Stored(201).Video.empty());
    EXPECT_EQ(Stored(201).Audio.present, 1);
    EXPECT_EQ(Users()->GetTerminalUserMap().count(300), 1u);
    EXPECT_EQ(Users()->GetUserMap().size(), 3u);

    // A second announcement of a known user updates it in place.
    quiet.Info.DisplayName = u"Renamed";
    // Re-entering a known user replaces its stored record without adding a fourth entry.
    Enter({quiet});
    EXPECT_EQ(Stored(202).Info.DisplayName, u"Renamed");
    EXPECT_EQ(Users()->GetUserMap().size(), 3u);
}

TEST_F(MeetingRoomTest, EnteringUserExceptionsDecideWhatItMayBroadcast) {
    // With an empty permission set, any device the user keeps must come from its own exceptions.
    SetRoles({});  // the role grants nothing
    // The exception for 201 grants video, so both cameras stay; audio has no exception and follows
    // the role, which denies it.
    Deliver(6602, std::make_shared<UsersEnterMsg>(
                      std::vector<RoomUserInfo>{}, std::vector<RoomUserInfo>{Equipped(201)},
                      UserPermissionMap{{201, {{u"VideoCanBeBroadcasted", PermissionGranted}}}}));
    const RoomUserInfo stored = Stored(201);
    EXPECT_EQ(stored.Video.size(), 2u);
    EXPECT_EQ(stored.Audio.present, 0);
}

TEST_F(MeetingRoomTest, ExceptionsLeaveWithTheUserAndDoNotComeBackWithARejoin) {
    SetRoles({u"AudioCanBeBroadcasted", u"VideoCanBeBroadcasted"});
    // Each call enters one equipped user with the given exceptions.
    auto enter = [this](uint32_t id, UserPermissionMap exceptions) {
        Deliver(6602, std::make_shared<UsersEnterMsg>(std::vector<RoomUserInfo>{},
                                                      std::vector<RoomUserInfo>{Equipped(id)},
                                                      std::move(exceptions)));
    };
    const PermissionList noVideo = {{u"VideoCanBeBroadcasted", PermissionDenied}};
    // Both users get a video denial that overrides a role granting everything.
    enter(201, {{201, noVideo}});
    enter(202, {{202, noVideo}});
    ASSERT_TRUE(Stored(201).Video.empty());

    // Leaving drops 201's exceptions, so its rejoin without exceptions falls back to the role and
    // keeps both cameras.
    Deliver(6605, std::make_shared<UserLeaveMsg>(201u));
    enter(201, {});
    EXPECT_EQ(Stored(201).Video.size(), 2u);
    EXPECT_TRUE(Engine()->UserHasPermission(kVideoCanBeBroadcasted, 201u));
    // Those of a user who stays are kept.
    EXPECT_FALSE(Engine()->UserHasPermission(kVideoCanBeBroadcasted, 202u));
}

TEST_F(MeetingRoomTest, ALeavingUserIsCleanedUpInOrder) {
    SetRoles({u"AudioCanBeBroadcasted", u"VideoCanBeBroadcasted"});
    RoomUserInfo busy = Equipped(201);
    busy.Audio.State = 2;
    busy.Video[1].State = 2;
    busy.AppShare.VNCState = 2;
    busy.MediaShare.MediaShareState = 2;
    // The user has open audio, an open second camera and active app and media shares.
    Enter({busy});
    log_.Take();
    // Clears the enter lines and any recorded state copies, so only the leave's own notifications
    // are checked.
    log_.states.clear();

    testsupport::TraceCapture trace;
    Deliver(6605, std::make_shared<UserLeaveMsg>(201u));
    // Cleanup runs in a fixed order: audio off (0x40), then video off (0x80), then one 0x0 state,
    // then the leave itself. Each state notification comes with a copy of the user, three in all.
    EXPECT_EQ(log_.Take(),
              (Lines{"state 0x40 201", "state 0x80 201", "state 0x0 201", "leave 201"}));
    EXPECT_EQ(trace.Matching("OnUserLeave"), Lines{"OnUserLeave:201; (2).\n"});
    ASSERT_EQ(log_.states.size(), 3u);
    // The recorded copies show audio and the second camera already closed when they are reported.
    EXPECT_EQ(log_.states[0].Audio.State, 0);
    EXPECT_EQ(log_.states[1].Video.at(1).State, 0);
    EXPECT_EQ(Users()->FindUser(201), nullptr);

    // A user nobody knows only produces the leave notification.
    Deliver(6605, std::make_shared<UserLeaveMsg>(999u));
    EXPECT_EQ(log_.Take(), Lines{"leave 999"});
}

TEST_F(MeetingRoomTest, UserStateCopiesTheFlaggedParts) {
    SetRoles({u"AudioCanBeBroadcasted", u"VideoCanBeBroadcasted"});
    Enter({Equipped(201)});
    log_.Take();

    RoomUserInfo in = User(201);
    in.SrcUserID = 5;
    in.AppShare.VNCAudioID = 7;
    // A non-zero VNCAudioID is stored as 253 rather than the value sent; zero is stored as zero.
    State(UserStateFlag::VNCAudioID, in);
    EXPECT_EQ(Stored(201).AppShare.VNCAudioID, 253);
    in.AppShare.VNCAudioID = 0;
    State(UserStateFlag::VNCAudioID, in);
    EXPECT_EQ(Stored(201).AppShare.VNCAudioID, 0);

    // A media share going from paused (1) to playing (2) is marked resumed.
    in.MediaShare.MediaShareState = 1;
    // Paused to paused leaves resumed at 0; paused to playing sets it to 1; a further playing
    // record clears it again, so resumed marks only the transition.
    State(UserStateFlag::MediaShare, in);
    EXPECT_EQ(Stored(201).MediaShare.resumed, 0);
    in.MediaShare.MediaShareState = 2;
    State(UserStateFlag::MediaShare, in);
    EXPECT_EQ(Stored(201).MediaShare.resumed, 1);
    in.MediaShare.MediaShareState = 2;
    State(UserStateFlag::MediaShare, in);
    EXPECT_EQ(Stored(201).MediaShare.resumed, 0);
    log_.Take();

    // Only channels the user already has change; the last changed one is reported.
    in.Video = {{1, Camera(1, 2)}, {5, Camera(5, 2)}};
    in.Audio.State = 2;
    State(UserStateFlag::Video | UserStateFlag::Audio, in);
    const RoomUserInfo stored = Stored(201);
    EXPECT_EQ(stored.Video.at(1).State, 2);
    EXPECT_EQ(stored.Video.count(5), 0u);
    EXPECT_EQ(stored.Audio.State, 2);
    // SrcUserID 5 from the incoming record is kept on the stored user.
    EXPECT_EQ(stored.SrcUserID, 5u);
    EXPECT_EQ(log_.Take(), (Lines{"state 0xc0 201", "av 0xc0 201 1"}));

    // An unknown user is added as it came.
    RoomUserInfo stranger = User(404);
    stranger.DataState = 2;
    // An unknown user in a state message is stored from the incoming record as it is.
    State(UserStateFlag::DataState, stranger);
    EXPECT_EQ(Stored(404).DataState, 2);
    EXPECT_EQ(log_.Take(), Lines{"state 0x1 404"});
}

TEST_F(MeetingRoomTest, UserAVInfoFollowsTheDeviceOperations) {
    SetRoles({u"AudioCanBeBroadcasted", u"VideoCanBeBroadcasted"});
    RoomUserInfo one = User(201);
    one.Video[0] = Camera(0, 2);
    Enter({one});
    log_.Take();
    // Sends an AV info message for 201. Whether video is present follows from the map being
    // non-empty, and the default video device defaults to -1.
    auto info = [&](bool hasAudio, AudioChannel audio, VideoChannelMap videos, int32_t def = -1) {
        Deliver(6608, std::make_shared<UserAVInfoMsg>(201u, hasAudio, audio, !videos.empty(),
                                                      videos, def));
    };

    // One camera only in this room: a second added camera is skipped.
    RoomConfig config = Config()->CopyRoomConfig();
    config.EnableMultiVideo = 0;
    Config()->WriteRoomConfig(config);
    VideoChannel added = Camera(1, 2, u"second");
    added.Operation = 1;
    info(false, {}, {{1, added}});
    EXPECT_EQ(Stored(201).Video.size(), 1u);
    EXPECT_EQ(log_.Take(), Lines{"state 0x1000 201"});

    config.EnableMultiVideo = 1;
    Config()->WriteRoomConfig(config);
    // With multiple video on, the camera is added closed (state 0) even though it arrived open,
    // and default device 1 is taken over.
    info(false, {}, {{1, added}}, 1);
    RoomUserInfo stored = Stored(201);
    ASSERT_EQ(stored.Video.size(), 2u);
    EXPECT_EQ(stored.Video.at(1).State, 0);  // added closed
    EXPECT_EQ(stored.DefVideoDevID, 1);

    // A renamed camera keeps its open state.
    VideoChannel renamed = Camera(0, 0, u"renamed");
    // Operation 2 renames the camera; the stored open state 2 wins over the incoming 0.
    renamed.Operation = 2;
    info(false, {}, {{0, renamed}});
    stored = Stored(201);
    EXPECT_EQ(stored.Video.at(0).Name, u"renamed");
    EXPECT_EQ(stored.Video.at(0).State, 2);

    VideoChannel removed = Camera(1, 0);
    // Operation 3 removes the channel.
    removed.Operation = 3;
    info(false, {}, {{1, removed}});
    EXPECT_EQ(Stored(201).Video.count(1), 0u);

    AudioChannel mic;
    // For audio, operation 1 stores the device and marks it present, and operation 3 clears
    // present.
    mic.Operation = 1;
    mic.ID = 3;
    mic.Name = u"headset";
    info(true, mic, {});
    EXPECT_EQ(Stored(201).Audio.Name, u"headset");
    EXPECT_EQ(Stored(201).Audio.present, 1);
    mic.Operation = 3;
    info(true, mic, {});
    EXPECT_EQ(Stored(201).Audio.present, 0);
    log_.Take();

    // Unknown users are skipped.
    Deliver(6608, std::make_shared<UserAVInfoMsg>(999u, true, mic, false, VideoChannelMap{}, -1));
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_EQ(Users()->FindAnyUser(999), nullptr);
}

TEST_F(MeetingRoomTest, UserListRefreshAddsOrdinaryUsersAndAnnouncesTheList) {
    RoomUserInfo phone = User(300);
    phone.TerminalType = 6;
    // Both users are announced in one line, but only 201 is stored: the TerminalType 6 user is
    // found in neither map.
    Deliver(6603, std::make_shared<UserListMsg>(std::vector<RoomUserInfo>{User(201), phone}));
    EXPECT_EQ(log_.Take(), Lines{"enter 201 300"});
    EXPECT_NE(Users()->FindUser(201), nullptr);
    EXPECT_EQ(Users()->FindAnyUser(300), nullptr);
}

// ---- Rights, layouts, codes, sharers, languages -----------------------------------------------

TEST_F(MeetingRoomTest, OperateRightsMakeAndClearTheRightsHolder) {
    SetRoles({u"MarkWhiteboard"});
    struct Step {
        int32_t result, operation, rightType, user;
        uint32_t holder, whiteboard;
    };
    // Holder and whiteboard value after each step. The local user is 100; the whiteboard value is
    // 0x19 while 100 holds right type 1, and 0x1 otherwise. A non-zero result means the server
    // refused.
    const Step steps[] = {
        {0, 1, 1, 100, 100, 0x19},  // the local user takes the right
        {0, 2, 1, 100, 100, 0x19},  // a query changes nothing
        {0, 1, 2, 201, 100, 0x19},  // another kind of right
        {0, 0, 1, 100, 0, 0x1},     // the local user gives it back
        {0, 1, 1, 201, 201, 0x1},   // another user takes it
        {5, 1, 1, 100, 201, 0x1},   // a refused request leaves the holder
        {0, 1, 1, 100, 100, 0x19},  // the local user takes it over
        {5, 1, 1, 100, 0, 0x1},     // a refusal while the local user holds it clears it
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.operation) + " " + std::to_string(s.user));
        // The trailing zero is the fourth field of the rights data, unused by these steps.
        OperateRightsData data{s.operation, s.rightType, s.user, 0};
        Deliver(6630, std::make_shared<OperateRightsMsg>(s.result, data));
        EXPECT_EQ(room_->GetRightsHolder(), s.holder);
        EXPECT_EQ(room_->LocalWhiteboardRights(), s.whiteboard);
        // Every message is reported with its result, operation and user, whether or not the holder
        // changed.
        EXPECT_EQ(log_.Take(), Lines{"rights " + std::to_string(s.result) + " " +
                                     std::to_string(s.operation) + " " + std::to_string(s.user)});
    }
}

TEST_F(MeetingRoomTest, LayoutsAreStoredWhenTheyHaveScreensAndSentBackAsOurs) {
    // Without a stored layout, SetRoomLayout sends nothing.
    room_->SetRoomLayout(1);
    EXPECT_TRUE(Sent().empty());
    // A layout with no screens is neither stored nor announced.
    Deliver(6613, std::make_shared<RoomLayoutMsg>(MeetingLayoutInfo{}));
    EXPECT_TRUE(log_.Take().empty());

    MeetingLayoutInfo layout;
    layout.User = 201;
    layout.Screens[0].ScreenID = 0;
    layout.Screens[0].LayoutMode = 4;
    Deliver(6613, std::make_shared<RoomLayoutMsg>(layout));
    EXPECT_EQ(log_.Take(), Lines{"layout 201"});
    EXPECT_EQ(Config()->CopyLayoutInfo(), layout);

    // The stored layout goes out in request 6513 under the local user's id 100, not the 201 it
    // came from.
    room_->SetRoomLayout(1);
    std::vector<SentRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 6513);
    EXPECT_EQ(sent[0].Field("User"), "100");
}

TEST_F(MeetingRoomTest, InviteCodesMultiSharerRecordErrorsAndLanguages) {
    // An empty invite-code map is ignored, with no notification.
    Deliver(6634, std::make_shared<RoomDataMsg>(std::map<int32_t, std::shared_ptr<SessionMsg>>{
                      {kRoomDataInviteCodes, std::make_shared<InviteCodesMsg>()}}));
    EXPECT_TRUE(log_.Take().empty());
    Deliver(6634, std::make_shared<RoomDataMsg>(std::map<int32_t, std::shared_ptr<SessionMsg>>{
                      {kRoomDataInviteCodes, std::make_shared<InviteCodesMsg>(
                                                 std::map<WString, WString>{{u"code", u"42"}})}}));
    // A non-empty map is merged into RoomMap and reported as room info from sender 0 with flag
    // 0x80.
    EXPECT_EQ(log_.Take(), Lines{"info 0 0x80"});
    EXPECT_EQ(Config()->CopyRoomInfo().RoomMap.at(u"code"), u"42");

    // The room's EnableMultiDataSharer follows the third constructor argument of the multi-sharer
    // message.
    Deliver(6638, std::make_shared<MultiSharerMsg>(3, false, true, 201u));
    EXPECT_EQ(log_.Take(), Lines{"multisharer 3 0 1 201"});
    EXPECT_EQ(Config()->CopyRoomInfo().EnableMultiDataSharer, 1);
    Deliver(6638, std::make_shared<MultiSharerMsg>(0, false, false, 201u));
    // Turning it off also produces a room info line for user 201 with flag 0x200.
    EXPECT_EQ(log_.Take(), (Lines{"multisharer 0 0 0 201", "info 201 0x200"}));
    EXPECT_EQ(Config()->CopyRoomInfo().EnableMultiDataSharer, 0);

    Deliver(6637, std::make_shared<ServerRecordErrorMsg>(8001u));
    Deliver(6607, std::make_shared<RoomClosedMsg>(1, u"bye"));
    EXPECT_EQ(log_.Take(), (Lines{"record error 8001", "closed"}));

    Enter({User(201)});
    // The second id names the user whose language changes; the message for unknown user 999
    // neither changes 201 nor creates 999.
    Deliver(6640, std::make_shared<UserLanguageMsg>(201u, 201u, u"en"));
    Deliver(6640, std::make_shared<UserLanguageMsg>(201u, 999u, u"fr"));
    EXPECT_EQ(Stored(201).Language, u"en");
    EXPECT_EQ(Users()->FindAnyUser(999), nullptr);
}

// ---- Requests -------------------------------------------------------------------------------

TEST_F(MeetingRoomTest, StateSettersSendOnePartEach) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* field;
        const char* value;
        // Every user-state request carries UserID plus the part, so two child elements unless a
        // part is sent as several fields.
        int fields = 2;  // UserID and the part
    };
    // Private talk part for user 201; its element is only counted, since its value is not a single
    // field.
    PrivateTalkState talk{2, 0, 201};
    const Case cases[] = {
        {"data", [&] { room_->SetRoomUserDataState(201, 2); }, "DataState", "2"},
        {"screen",
         [&] {
             // The app share part is sent as two fields, hence three children.
             room_->SetRoomUserAppShareState(201, {2, 9});
         },
         "VNCState", "2", 3},
        {"media",
         [&] {
             // The media share part is sent as four fields, four children counting UserID.
             room_->SetRoomUserMediaShareState(201, {1, 0, 3, 4});
         },
         "MediaShareState", "1", 4},
        {"mute", [&] { room_->SetRoomUserOutMuteState(201, 1); }, "AudioOutMute", "1"},
        {"talk", [&] { room_->SetRoomUserPrivateTalkState(201, talk); }, "PrivateTalk", ""},
        {"audio", [&] { room_->SetRoomUserAudioShareState(201, 1, 2); }, "Audio", ""},
        {"video", [&] { room_->SetRoomUserVideoShareState(201, Camera(1, 2)); }, "Video", ""},
        {"manager", [&] { room_->SetRoomUserManagerRightsState(201, 2); }, "ManagerState", "2"},
        {"group", [&] { room_->SetRoomUserGroupMeetingState(201, 1); }, "GroupState", "1"},
        {"info", [&] { room_->SetRoomUserInfo(201, PersonalInfo{}); }, "Info", ""},
        {"lancode", [&] { room_->SetRoomUserLanCode(201, 936); }, "LanCode", "936"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        std::vector<SentRequest> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 6509);
        EXPECT_EQ(sent[0].Field("UserID"), "201");
        EXPECT_EQ(sent[0].Count(c.field), 1);
        // An empty expected value means the element is only counted, because its content is not a
        // single field.
        if (*c.value) {
            EXPECT_EQ(sent[0].Field(c.field), c.value);
        }
        // Counts the direct children of the command element to show that no other part leaked into
        // the request.
        int children = 0;
        for (const TiXmlElement* e = sent[0].Cmd()->FirstChildElement(); e;
             e = e->NextSiblingElement()) {
            ++children;
        }
        EXPECT_EQ(children, c.fields) << sent[0].xml;
    }
    // The setters only send; the local user's stored state stays as it was.
    EXPECT_EQ(Stored(kLocalId).DataState, 0);  // nothing changes locally
}

TEST_F(MeetingRoomTest, OtherRequestsAndWhatIsNotSent) {
    // An empty language and a zero state mask produce no request.
    room_->SetRoomUserLanguage(u"");
    room_->SetRoomUserState(0, User(201));
    EXPECT_TRUE(Sent().empty());

    room_->SetRoomUserLanguage(u"en");
    room_->SetRoomMultiSharer(1, 0);
    room_->QueryOperateRights({1, 1, 100, 0});
    room_->CloseMeeting(2, u"over");
    // The four requests keep the call order; the language and multi-sharer requests carry the
    // local user's id 100.
    std::vector<SentRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].id, 6540);
    EXPECT_EQ(sent[0].Field("UserID"), "100");
    EXPECT_EQ(sent[0].Field("Language"), "en");
    EXPECT_EQ(sent[1].id, 6538);
    EXPECT_EQ(sent[1].Field("UserID"), "100");
    EXPECT_EQ(sent[2].id, 6530);
    EXPECT_EQ(sent[3].id, 6507);
    EXPECT_EQ(sent[3].Field("Description"), "over");
}

TEST_F(MeetingRoomTest, OperationsTraceTheirEntry) {
    testsupport::TraceCapture trace;
    room_->SetRoomLayout(0);
    room_->SetRoomUserLanguage(u"de");
    room_->QueryRoomInviteCode();
    // Only SetRoomLayout and QueryRoomInviteCode leave a line with this prefix;
    // SetRoomUserLanguage leaves none.
    EXPECT_EQ(trace.Matching("meetingcore::MeetingRoom::"),
              (Lines{"meetingcore::MeetingRoom::SetRoomLayout()\n",
                     "meetingcore::MeetingRoom::QueryRoomInviteCode()\n"}));
}

// ---- Sessions and the room's life -----------------------------------------------------------

TEST_F(MeetingRoomTest, OnlyTheCurrentSessionIsHeard) {
    RoomUserInfo stranger = User(404);
    // A message tagged with another session id reaches no observer.
    Deliver(6609, std::make_shared<UserStateMsg>(UserStateFlag::DataState, stranger),
            session_ + 1);
    EXPECT_TRUE(log_.Take().empty());

    SessionData other{static_cast<uint32_t>(session_ + 1), 0, nullptr};
    // Event 4099 for another session, or with no data, leaves the processor's session id in place.
    room_->OnSessionEvent(4099, &other);
    room_->OnSessionEvent(4099, nullptr);
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_NE(container_->GetMeetingProcessor()->GetSessionId(), 0);

    testsupport::TraceCapture trace;
    SessionData current{session_, 0, nullptr};
    // For the current session the observers hear "session closed" and the processor's session id
    // drops to 0.
    room_->OnSessionEvent(4099, &current);
    EXPECT_EQ(log_.Take(), Lines{"session closed"});
    EXPECT_EQ(container_->GetMeetingProcessor()->GetSessionId(), 0);
    EXPECT_EQ(trace.Matching("MeetingRoom::OnSessionEvent Close"),
              Lines{"MeetingRoom::OnSessionEvent Close Meeting Session.\n"});
}

TEST_F(MeetingRoomTest, LogoutLeavesTheRoomAndClosesBothSessions) {
    SetRoles({});
    // The start runs with an empty role set so the meeting counts as started before logout.
    room_->StartMeeting();
    RoomInfo recording = Config()->CopyRoomInfo();
    recording.ServerRecordStatus = 1;
    recording.RecordStartTime = 55;
    // Marks a server recording in progress so the test can check that logout clears it.
    Config()->WriteRoomInfo(recording);
    Sent();
    log_.Take();

    // Logout closes session 1 and sends one request, 6505, carrying the local user, room 1001 and
    // the room server node id.
    room_->LogoutMeeting();
    const std::vector<std::string> sessionLog = sessions_.Log();
    EXPECT_NE(std::find(sessionLog.begin(), sessionLog.end(), "close 1"), sessionLog.end());
    std::vector<SentRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 6505);
    EXPECT_EQ(sent[0].Field("UserID"), "100");
    EXPECT_EQ(sent[0].Field("RoomID"), "1001");
    EXPECT_EQ(sent[0].Field("RoomSrvNodeID"), "kx-meeting-1");
    // The recording status and start time are reset to zero.
    EXPECT_EQ(Config()->CopyRoomInfo().ServerRecordStatus, 0);
    EXPECT_EQ(Config()->CopyRoomInfo().RecordStartTime, 0u);
    EXPECT_FALSE(room_->IsStartRequested());
    EXPECT_EQ(container_->GetMeetingProcessor()->GetSessionId(), 0);

    // The observers were dropped; the actions are still there until the meeting is left.
    Deliver(6607, std::make_shared<RoomClosedMsg>(0, u""));
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_NE(room_->GetObject(MeetingRoom::kRolePermissionObject), nullptr);
    room_->ExitMeeting();
    EXPECT_EQ(room_->GetObject(MeetingRoom::kRolePermissionObject), nullptr);
}

TEST_F(MeetingRoomTest, ObjectsByTypeNumber) {
    // Valid type numbers map to the room itself and to its role permission object.
    EXPECT_EQ(room_->GetObject(MeetingRoom::kRoomObject),
              static_cast<IMeetingStateAction*>(room_.get()));
    EXPECT_EQ(room_->GetObject(MeetingRoom::kRolePermissionObject),
              static_cast<IRolePermissionAction*>(room_->GetRolePermission()));
    // kObjectTypeCount and -1 both lie outside the valid range and return nullptr.
    EXPECT_EQ(room_->GetObject(MeetingRoom::kObjectTypeCount), nullptr);
    EXPECT_EQ(room_->GetObject(-1), nullptr);
    // After ExitMeeting the room object is still returned but the role permission object is gone.
    room_->ExitMeeting();
    EXPECT_EQ(room_->GetObject(MeetingRoom::kRoomObject),
              static_cast<IMeetingStateAction*>(room_.get()));
    EXPECT_EQ(room_->GetObject(MeetingRoom::kRolePermissionObject), nullptr);
}

TEST_F(MeetingRoomTest, AnObserverAddedTwiceHearsOnce) {
    // log_ is added a second time; it still hears the close only once, and a single RemoveNotify
    // silences it completely.
    room_->AddNotify(&log_);
    Deliver(6607, std::make_shared<RoomClosedMsg>(0, u""));
    EXPECT_EQ(log_.Take(), Lines{"closed"});
    room_->RemoveNotify(&log_);
    Deliver(6607, std::make_shared<RoomClosedMsg>(0, u""));
    EXPECT_TRUE(log_.Take().empty());
}

TEST_F(MeetingRoomTest, ProductFunctionsAndTranslationAreRefilled) {
    // The function is listed but marked disabled, so HasFunction is true while IsFunctionEnabled
    // is false.
    ProductFunctionsMap functions{{u"Chat", ProductFunctions{false, u"", {}}}};
    Deliver(6639, std::make_shared<ProductFunctionsMsg>(functions, true));
    EXPECT_TRUE(container_->GetProductFunctions()->HasFunction(u"Chat"));
    EXPECT_FALSE(container_->GetProductFunctions()->IsFunctionEnabled(u"Chat"));
    TranslateMap translations{{201, TranslateInfo{u"zh", u"Chinese", u"en", u"English"}}};
    // The translate data names 201, which then counts as a translator.
    Deliver(6641, std::make_shared<TranslateDataMsg>(translations, true));
    EXPECT_TRUE(container_->GetTranslate()->IsTranslator(201));
}

TEST_F(MeetingRoomTest, AGroupMeetingLeavesTheMainSessionToTheMainRoom) {
    MeetingDataContainer group(&app_, nullptr);
    // The group container is initialised with the main container as its parent.
    ASSERT_TRUE(group.Init(&pumps_.owner, container_.get()));
    MeetingRoom groupRoom(group);
    ASSERT_TRUE(groupRoom.InitMeetingRoom());
    testsupport::RoomLog groupLog;
    groupRoom.AddNotify(&groupLog);
    testsupport::TraceCapture trace;
    // Completing the group start writes exactly one trace line with this prefix.
    groupRoom.StartMeetingCompleted();
    EXPECT_EQ(trace.Matching("MeetingRoom::StartMeetingCompleted meeting:").size(), 1u);

    // The main room still hears its own session.
    Deliver(6607, std::make_shared<RoomClosedMsg>(0, u""));
    EXPECT_EQ(log_.Take(), Lines{"closed"});

    // Seen from the group room, the main meeting's messages have no handler; its close closes
    // the main meeting's processor without telling the group room's observers.
    SessionData message{session_, 6607, std::make_shared<RoomClosedMsg>(0, u"")};
    // Events 4100 and 4099 from the main meeting's session, seen by the group room, close the main
    // processor's session but reach no observer of either room.
    groupRoom.OnMainMeetingSessionEvent(4100, &message);
    SessionData closed{session_, 0, nullptr};
    groupRoom.OnMainMeetingSessionEvent(4099, &closed);
    EXPECT_EQ(container_->GetMeetingProcessor()->GetSessionId(), 0);
    EXPECT_TRUE(groupLog.Take().empty());
    EXPECT_TRUE(log_.Take().empty());
}

// ---- Layout codes ---------------------------------------------------------------------------

TEST(LayoutCodesTest, GridsFollowTheBroadcastCount) {
    using Codes = std::set<std::string>;
    const Codes one = {"W1", "WVT", "WVP", "WVA", "WV1"};
    Codes upTo12 = one;
    upTo12.insert({"WV2", "WV3", "WV4", "WV6", "WV9", "WV12"});
    Codes upTo49 = upTo12;
    upTo49.insert({"WV16", "WV25", "WV36", "WV49"});
    Codes all = upTo49;
    all.insert("WV64");
    // Zero broadcasts allow only W1 and one allows the single-view set. Ten falls in the set up to
    // WV12, 49 in the set up to WV49, and 50 adds WV64.
    EXPECT_EQ(LayoutCodesForBroadcastCount(0), Codes{"W1"});
    EXPECT_EQ(LayoutCodesForBroadcastCount(1), one);
    EXPECT_EQ(LayoutCodesForBroadcastCount(10), upTo12);
    EXPECT_EQ(LayoutCodesForBroadcastCount(49), upTo49);
    EXPECT_EQ(LayoutCodesForBroadcastCount(50), all);
    // Every code the function can return appears in kLayoutCodes.
    for (const std::string& code : all) {
        EXPECT_NE(std::find(kLayoutCodes.begin(), kLayoutCodes.end(), code), kLayoutCodes.end());
    }
}

TEST_F(MeetingRoomTest, InitOffersLayoutsOnlyWhenTheServerNamedNone) {
    RoomConfig config = Config()->CopyRoomConfig();
    config.VideoBrdCount = 2;
    config.LayoutCodes.clear();
    Config()->WriteRoomConfig(config);
    // With no server codes, init fills in codes for VideoBrdCount 2, from W1 up to WV3.
    ASSERT_TRUE(room_->InitMeetingRoom());
    EXPECT_EQ(Config()->CopyRoomConfig().LayoutCodes,
              (std::set<std::string>{"W1", "WVT", "WVP", "WVA", "WV1", "WV2", "WV3"}));

    // Codes the server named are kept exactly as given, even if they differ from what the
    // broadcast count would offer.
    config.LayoutCodes = {"WV4", "W1"};
    Config()->WriteRoomConfig(config);
    ASSERT_TRUE(room_->InitMeetingRoom());
    EXPECT_EQ(Config()->CopyRoomConfig().LayoutCodes, (std::set<std::string>{"WV4", "W1"}));
}

}  // namespace
}  // namespace meetingcore
