// Feeds a run of meeting-server messages to a meeting room, as its meeting's pump delivers them:
// each message is read by the meeting server's event process and handed to a fresh room whose
// local user (100, "attendee") is in room 1001. The input holds the messages' texts separated by
// NUL bytes, so a run can first seat users, give rights or open a vote and then act on them.
#include <memory>
#include <string_view>

#include "FuzzMeeting.h"
#include "FuzzSupport.h"
#include "room/MeetingRoom.h"
#include "model/MeetingUserManager.h"
#include "protocol/MeetingServerEventProcess.h"
#include "session/ServerMsgProcessor.h"

namespace {

constexpr uint32_t kLocalUser = 100;
constexpr int kSessionData = 4100;  // a data record of the session
constexpr int kMaxMessages = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTraces();
    fuzzsupport::FuzzMeeting meeting;
    meetingcore::MeetingDataContainer* container = meeting.container.get();
    const uint16_t session =
        container->GetMeetingProcessor()->Create2("tcp:127.0.0.1:1089;", "", 11, nullptr);
    meetingcore::RoomUserInfo local;
    local.UserID = kLocalUser;
    local.Role = u"attendee";
    local.Info.DisplayName = u"Me";
    container->GetMeetingUserManager()->SetLocalUser(local);
    meetingcore::RoomInfo room;
    room.RoomID = 1001;
    room.RoomUserID = kLocalUser;
    room.RoomSrvNodeID = "kx-meeting-1";
    container->GetMeetingConfig()->WriteRoomInfo(room);

    auto meetingRoom = std::make_unique<meetingcore::MeetingRoom>(*container);
    if (!meetingRoom->InitMeetingRoom()) {
        __builtin_trap();
    }
    meetingcore::MeetingServerEventProcess process;
    fuzzsupport::ForEachRecord(data, size, kMaxMessages, [&](std::string_view text) {
        TiXmlElement cmd("cmd");
        if (!fuzzsupport::ParseCmd(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                   cmd)) {
            return;
        }
        meetingcore::SessionData message;
        message.session = session;
        if (process.Process(&cmd, &message)) {
            meetingRoom->OnSessionEvent(kSessionData, &message);
        }
    });
    meetingRoom.reset();  // before the container it uses
    return 0;
}
