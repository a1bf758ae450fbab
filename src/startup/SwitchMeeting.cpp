/*
 * Starts with the seat already allocated (LS_ROOM_ALLOCED) and automatic start on. It refuses
 * server setup, name-and-password login and the room list, and keeps the base class's
 * login-parameter ConnectServer and Startup.
 */
#include "startup/SwitchMeeting.h"

#include "base/Trace.h"

namespace meetingcore {

SwitchMeeting::SwitchMeeting(MeetingDataContainer* container, PumpHandler* pump)
    : StartupMeeting(container, pump) {
    auto_ = true;
    m_login_state = LS_ROOM_ALLOCED;
}

bool SwitchMeeting::SetStartupServerInfo(const WBASELIB::WString&) {
    return false;
}

bool SwitchMeeting::SetStartupServerInfo(const WBASELIB::WString&, int) {
    return false;
}

int SwitchMeeting::ConnectServer(const WBASELIB::WString&, const WBASELIB::WString&) {
    return LPE_NOT_SUPPORTED;
}

int SwitchMeeting::QueryRoomList() {
    return LPE_NOT_SUPPORTED;
}

int SwitchMeeting::Startup(const WBASELIB::WString& roomPassword) {
    KX_TRACE("%s()\n", "meetingcore::SwitchMeeting::Startup");
    return StartupMeeting::Startup(roomPassword);
}

// Cancel and Done only rewind to the allocated-seat state and do not call the base versions.
void SwitchMeeting::Cancel() {
    m_login_state = LS_ROOM_ALLOCED;
}

void SwitchMeeting::Done() {
    m_login_state = LS_ROOM_ALLOCED;
}

}  // namespace meetingcore
