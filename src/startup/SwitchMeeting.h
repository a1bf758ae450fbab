#pragma once

#include "startup/StartupMeeting.h"

namespace meetingcore {

// The start-up of a group meeting inside a running main meeting: only the meeting-server half,
// from a seat that is already granted.
class SwitchMeeting final : public StartupMeeting {
public:
    SwitchMeeting(MeetingDataContainer* container, PumpHandler* pump);

    bool SetStartupServerInfo(const WBASELIB::WString& link) override;
    bool SetStartupServerInfo(const WBASELIB::WString& address, int port) override;
    int ConnectServer(const WBASELIB::WString& userName,
                      const WBASELIB::WString& password) override;
    using StartupMeeting::ConnectServer;
    int QueryRoomList() override;
    int Startup(const WBASELIB::WString& roomPassword) override;
    void Cancel() override;
    void Done() override;
    int SwitchOperation1() { return LPE_NOT_SUPPORTED; }
    int SwitchOperation2() { return LPE_NOT_SUPPORTED; }
};

}  // namespace meetingcore
