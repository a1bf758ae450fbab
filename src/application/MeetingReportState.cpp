/*
 * Answers the error reports' questions about one meeting by following its data container to the
 * server processor, the user manager or the meeting configuration. Each getter answers false when
 * any link in that chain is missing.
 */
#include "application/MeetingReportState.h"

#include "core/IMeetingApplication.h"
#include "model/MeetingUserManager.h"
#include "session/ServerMsgProcessor.h"
#include "core/IMeetingConfig.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {
namespace {

// Null for a null meeting, for a meeting without a container or for a container without a
// configuration.
IMeetingConfig* ConfigOf(IMeetingApplication* meeting) {
    MeetingDataContainer* container = meeting ? meeting->GetDataContainer() : nullptr;
    return container ? container->GetMeetingConfig() : nullptr;
}

}  // namespace

bool MeetingReportState::GetMeetingServerAddress(uint32_t& address) const {
    MeetingDataContainer* container = meeting_ ? meeting_->GetDataContainer() : nullptr;
    ServerMsgProcessor* processor = container ? container->GetMeetingProcessor() : nullptr;
    // The call needs a port, but this report discards it.
    int port = 0;
    return processor && processor->GetServerAddr(address, port);
}

bool MeetingReportState::GetLoginUserName(WBASELIB::WString& name) const {
    IMeetingConfig* config = ConfigOf(meeting_);
    if (!config) {
        return false;
    }
    name = config->CopyLoginParam().UserName;
    return true;
}

bool MeetingReportState::GetLocalUser(ReportLocalUser& user) const {
    MeetingDataContainer* container = meeting_ ? meeting_->GetDataContainer() : nullptr;
    MeetingUserManager* users = container ? container->GetMeetingUserManager() : nullptr;
    RoomUserInfo local;
    // False when the manager has no entry for its own local user id, and then user is left
    // untouched.
    if (!users || !users->CopyUser(users->GetLocalUserID(), local)) {
        return false;
    }
    // The id is narrowed to the report's 32-bit signed field.
    user.UserID = static_cast<int32_t>(local.UserID);
    user.Name = local.Name;
    user.DisplayName = local.Info.DisplayName;
    user.Role = local.Role;
    user.AudioState = local.Audio.State;
    user.DataState = local.DataState;
    return true;
}

bool MeetingReportState::GetRoomInfo(ReportRoomInfo& room) const {
    IMeetingConfig* config = ConfigOf(meeting_);
    if (!config) {
        return false;
    }
    const RoomInfo info = config->CopyRoomInfo();
    room.RoomID = static_cast<int32_t>(info.RoomID);
    room.RoomName = info.Name;
    room.CompanyID = info.CompanyID;
    return true;
}

bool MeetingReportState::GetReportServer(ReportServerRecord& /*record*/) const {
    // Always false: no report server is read here.
    return false;
}

bool MeetingReportState::IsAccountLogin() const {
    IMeetingConfig* config = ConfigOf(meeting_);
    // Any account type other than LAT_NONE counts as an account login; a missing configuration
    // counts as none.
    return config && config->CopyLoginParam().AccountType != LAT_NONE;
}

}  // namespace meetingcore
