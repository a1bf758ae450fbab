// The console's meeting frame over the real meeting room, whose meeting-server session keeps
// every request as the client sent it (no server rewrites a field on the way).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Console.h"
#include "ConsoleFakes.h"
#include "ConsoleMeetingFrame.h"
#include "base/TextConv.h"
#include "core/AppConfig.h"
#include "protocol/MeetingServerMessages.h"
#include "room/MeetingOnFakeSessions.h"
#include "support/FakeMeetingApplication.h"
#include "support/TempDir.h"

namespace uiframework {
namespace {

using meetingcore::RoomUserInfo;
using testsupport::SentRequest;

// The meeting as the frame reaches it: the fixture's room, its pump and a start-up that names
// the local user.
class RoomMeeting final : public testsupport::FakeMeetingApplication {
public:
    RoomMeeting(meetingcore::MeetingRoom& room, kx::IMsgPump* pump) : room_(room), pump_(pump) {}
    void* GetObject(int type) override { return room_.GetObject(type); }
    kx::IMsgPump* GetMsgPump() override { return pump_; }
    meetingcore::IStartupMeetingAction* GetStartupAction() override { return &startup; }
    meetingcore::AppConfig* GetAppConfig() override { return &config; }

    FakeStartup startup;
    meetingcore::AppConfig config;

private:
    meetingcore::MeetingRoom& room_;
    kx::IMsgPump* pump_;
};

class ConsoleOnRoomTest : public testsupport::MeetingOnFakeSessions {
protected:
    ConsoleOnRoomTest() : MeetingOnFakeSessions(Options{.room = true}) {}

    void SetUp() override {
        MeetingOnFakeSessions::SetUp();
        ASSERT_EQ(pipe(out_), 0);
        console_ = std::make_unique<Console>(-1, out_[1]);
        meeting_ = std::make_unique<RoomMeeting>(*room_, pumps_.owner.GetPump());
        meeting_->startup.room.RoomUserID = kLocalId;
        meeting_->config.SetDataFolder(WBASELIB::FromUtf8(data_.Path().string() + "/").c_str());
        // Attendees may do nothing special; the chairman role is not the local user's.
        SetRoles({}, {u"LockMeeting", u"KickUser"});
        frame_ = std::make_unique<ConsoleMeetingFrame>(console_.get());
        ASSERT_TRUE(frame_->Initialize(nullptr, &notification_, nullptr));
        ASSERT_TRUE(frame_->Start(meeting_.get()));
        Sent();  // the start of the meeting
        Printed();
    }
    void TearDown() override {
        frame_.reset();
        meeting_.reset();
        console_.reset();
        close(out_[0]);
        close(out_[1]);
        MeetingOnFakeSessions::TearDown();
    }

    // Everything printed since the last call.
    std::string Printed() { return ReadPrinted(out_[0]); }
    // The chat requests sent since the last look.
    std::vector<SentRequest> ChatRequests() {
        std::vector<SentRequest> chat;
        for (SentRequest& request : Sent()) {
            if (request.id == 6512) {
                chat.push_back(std::move(request));
            }
        }
        return chat;
    }

    testsupport::TempDir data_;  // the client's data folder
    int out_[2] = {-1, -1};
    std::unique_ptr<Console> console_;
    std::unique_ptr<RoomMeeting> meeting_;
    FakeNotification notification_;
    std::unique_ptr<ConsoleMeetingFrame> frame_;
};

TEST_F(ConsoleOnRoomTest, AChatRequestNamesTheLocalUserAsItsSender) {
    frame_->OnLine(std::string("hello"));
    frame_->OnLine(std::string("/to 7 psst"));
    const std::vector<SentRequest> chat = ChatRequests();
    ASSERT_EQ(chat.size(), 2u);
    EXPECT_EQ(chat[0].Field("SrcUserID"), std::to_string(kLocalId)) << chat[0].xml;
    EXPECT_EQ(chat[0].Field("Text"), "hello");
    EXPECT_EQ(chat[1].Field("SrcUserID"), std::to_string(kLocalId)) << chat[1].xml;
    EXPECT_EQ(chat[1].Field("DstUserID"), "7");
}

// The number the refusal names holds for the characters that take most room in the request
// (six bytes each as "&quot;", "&apos;" or "&#x1B;"): that many of them go out in one request
// that a receiving session can still read once the server relayed it; one more is refused. The
// decision is on the real size: one more emoji (four bytes) still goes out.
TEST_F(ConsoleOnRoomTest, AMessageTooLongForAFrameIsRefusedAndTheNumberItNamesHolds) {
    frame_->OnLine(std::string(70000, 'x'));
    EXPECT_TRUE(ChatRequests().empty());
    const std::string refusal = Printed();
    const std::string prefix = "The message is too long (at most ";
    ASSERT_EQ(refusal.rfind(prefix, 0), 0u) << refusal;
    const std::size_t most = std::stoul(refusal.substr(prefix.size()));
    EXPECT_EQ(refusal, prefix + std::to_string(most) + " characters).\n");
    // Far from a guess: within one character of what a frame can carry.
    EXPECT_GT(most, 10800u);

    for (const std::string worst : {"\"", "'", "\x1b", "\xf0\x9f\x98\x80"}) {
        std::string text;
        for (std::size_t i = 0; i < most; ++i) {
            text += worst;
        }
        frame_->OnLine(text);
        const std::vector<SentRequest> chat = ChatRequests();
        ASSERT_EQ(chat.size(), 1u) << Printed();
        // What the receiving session decodes: the request's text with the relayed message's
        // serial number and check flag beside it, in the 65536 bytes of its buffer with the
        // terminator.
        const std::size_t relayed = chat[0].xml.size() +
                                    std::string(R"(<SerialNumber val="-2147483648" />)").size() +
                                    std::string(R"(<NeedCheck val="-2147483648" />)").size();
        const bool sixBytes = worst.size() == 1;
        EXPECT_LE(relayed, 65534u);
        if (sixBytes) {
            EXPECT_GT(relayed + 6, 65534u) << "one more character of this kind would still fit";
        }
        EXPECT_EQ(chat[0].Field("Text"), text);

        frame_->OnLine(text + worst);
        EXPECT_EQ(ChatRequests().size(), sixBytes ? 0u : 1u);
        EXPECT_EQ(Printed(), sixBytes ? refusal : "");
    }
}

TEST_F(ConsoleOnRoomTest, HostCommandsFollowTheRoomsPermissionsAndChairRights) {
    frame_->OnLine(std::string("/lock"));
    frame_->OnLine(std::string("/kick 7"));
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(
        Printed(),
        "Only the host can lock the room.\nOnly the host can put a user out of the meeting.\n");

    // An exception granting the permission lets the participant lock the room.
    Engine()->SetUserException(kLocalId, u"LockMeeting", meetingcore::PermissionGranted);
    frame_->OnLine(std::string("/lock"));
    EXPECT_EQ(SentIds(), (std::vector<int>{6510}));
    // Chair rights make the local user the host.
    RoomUserInfo local;
    ASSERT_TRUE(Users()->CopyUser(0, local));
    local.ManagerState = 1;
    Users()->UpdateUser(0, local);
    frame_->OnLine(std::string("/kick 7"));
    EXPECT_EQ(SentIds(), (std::vector<int>{6506}));
    EXPECT_EQ(Printed(), "");
}

// The server tells the user it puts out (6606) and then closes the session: the notice is what
// the person reads, and the meeting is left once.
TEST_F(ConsoleOnRoomTest, AKickNoticeWinsOverTheSessionClosedRightAfter) {
    RoomUserInfo chair;
    chair.UserID = 7;
    chair.Info.DisplayName = u"Chair";
    chair.Role = u"chairman";
    Deliver(6602, std::make_shared<meetingcore::UsersEnterMsg>(std::vector<RoomUserInfo>{chair},
                                                               std::vector<RoomUserInfo>{},
                                                               meetingcore::UserPermissionMap{}));
    Deliver(6606, std::make_shared<meetingcore::UserKickedMsg>(kLocalId, 7u));
    meetingcore::SessionData closed;
    closed.session = session_;
    room_->OnSessionEvent(4099, &closed);
    EXPECT_EQ(Printed(),
              "Chair (7) is in the room.\nYou were put out of the meeting by Chair (7).\n");
    EXPECT_EQ(notification_.states, (std::vector<int>{2}));
    // The room was told the local user leaves.
    EXPECT_EQ(SentIds(), (std::vector<int>{6505}));
}

// The real room's recorder without an audio and video component refuses; the recording would
// have gone to the "Record" folder of the data folder, made for it.
TEST_F(ConsoleOnRoomTest, ARecordingWithoutAnAudioAndVideoComponentIsRefused) {
    frame_->OnLine(std::string("/record"));
    EXPECT_EQ(Printed(), "This meeting cannot record (no audio and video component).\n");
    EXPECT_TRUE(std::filesystem::is_directory(data_.Path() / "Record"));
    frame_->OnLine(std::string("/stoprecord"));
    frame_->OnLine(std::string("/stoplive"));
    EXPECT_EQ(Printed(), "Nothing is being recorded.\nNo live push is running.\n");
    EXPECT_TRUE(SentIds().empty());
}

}  // namespace
}  // namespace uiframework
