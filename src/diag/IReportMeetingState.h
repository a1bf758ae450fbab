#pragma once

#include <cstdint>

#include "base/WString.h"
#include "records/ReportServerRecord.h"

namespace meetingcore {

// The local user as reports describe it.
struct ReportLocalUser {
    int32_t UserID = 0;
    WBASELIB::WString Name;
    WBASELIB::WString DisplayName;
    WBASELIB::WString Role;
    int32_t AudioState = 0;  // state of the user's audio channel
    int32_t DataState = 0;
};

// The room of the meeting configuration.
struct ReportRoomInfo {
    int32_t RoomID = 0;
    WBASELIB::WString RoomName;
    int32_t CompanyID = 0;
};

// What a meeting tells the error reports about itself; the meeting application implements it.
// Each getter answers false (leaving its output alone) when the meeting lacks that object.
class IReportMeetingState {
public:
    virtual ~IReportMeetingState() = default;

    // The IPv4 address of the meeting-server session, first octet in the lowest byte.
    virtual bool GetMeetingServerAddress(uint32_t& address) const = 0;
    // The login user name of the meeting configuration.
    virtual bool GetLoginUserName(WBASELIB::WString& name) const = 0;
    virtual bool GetLocalUser(ReportLocalUser& user) const = 0;
    virtual bool GetRoomInfo(ReportRoomInfo& room) const = 0;
    // The meeting manager's report-server record, when the meeting has a meeting manager.
    virtual bool GetReportServer(ReportServerRecord& record) const = 0;
    // Whether the meeting was joined with an account (not anonymously).
    virtual bool IsAccountLogin() const = 0;
};

}  // namespace meetingcore
