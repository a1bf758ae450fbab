/*
 * Answers a report's questions about the running meeting from the meeting configuration, reached
 * through the application's data container. Each getter fills its out-parameter and answers true
 * only when that configuration exists. The server address, local user and report server getters
 * always answer false and leave their argument untouched.
 */
#include "core/MeetingReportState.h"

#include "core/IMeetingApplication.h"
#include "startup/IMeetingConfig.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {
namespace {

// Null when there is no meeting, no container or no configuration yet, so every caller checks
// before use.
IMeetingConfig* ConfigOf(IMeetingApplication* meeting) {
    MeetingDataContainer* container = meeting ? meeting->GetDataContainer() : nullptr;
    return container ? container->GetMeetingConfig() : nullptr;
}

}  // namespace

bool MeetingReportState::GetMeetingServerAddress(uint32_t& /*address*/) const {
    return false;
}

bool MeetingReportState::GetLoginUserName(WBASELIB::WString& name) const {
    IMeetingConfig* config = ConfigOf(meeting_);
    if (!config) {
        return false;
    }
    name = config->CopyLoginParam().UserName;
    return true;
}

bool MeetingReportState::GetLocalUser(ReportLocalUser& /*user*/) const {
    return false;
}

bool MeetingReportState::GetRoomInfo(ReportRoomInfo& room) const {
    IMeetingConfig* config = ConfigOf(meeting_);
    if (!config) {
        return false;
    }
    // The room identifier is narrowed to int32_t for the report record.
    const RoomInfo info = config->CopyRoomInfo();
    room.RoomID = static_cast<int32_t>(info.RoomID);
    room.RoomName = info.Name;
    room.CompanyID = info.CompanyID;
    return true;
}

bool MeetingReportState::GetReportServer(ReportServerRecord& /*record*/) const {
    return false;
}

bool MeetingReportState::IsAccountLogin() const {
    IMeetingConfig* config = ConfigOf(meeting_);
    // False without a configuration as well as for a login whose account type is LAT_NONE.
    return config && config->CopyLoginParam().AccountType != LAT_NONE;
}

}  // namespace meetingcore
