#pragma once

#include "diag/IReportMeetingState.h"

namespace meetingcore {

class IMeetingApplication;

// A meeting as the error reports see it: the login and the room of its configuration. The
// meeting-server address, the local user and the meeting manager's report server come from the
// room once it has them; until then those getters answer false.
class MeetingReportState final : public IReportMeetingState {
public:
    explicit MeetingReportState(IMeetingApplication* meeting) : meeting_(meeting) {}

    bool GetMeetingServerAddress(uint32_t& address) const override;
    bool GetLoginUserName(WBASELIB::WString& name) const override;
    bool GetLocalUser(ReportLocalUser& user) const override;
    bool GetRoomInfo(ReportRoomInfo& room) const override;
    bool GetReportServer(ReportServerRecord& record) const override;
    bool IsAccountLogin() const override;

private:
    IMeetingApplication* meeting_;
};

}  // namespace meetingcore
