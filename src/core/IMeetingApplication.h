#pragma once

#include "kx/IMeetingComponents.h"
#include "kx/IMsgPump.h"

namespace meetingcore {

class AppComponent;
class AppConfig;
class IStartupMeetingAction;
class MeetingDataContainer;
class PumpHandler;
class StartupMeeting;

// One open meeting, as the user interface and the meeting's parts reach it.
class IMeetingApplication {
public:
    virtual AppComponent* GetAppComponent() = 0;
    virtual AppConfig* GetAppConfig() = 0;
    virtual bool StartComponents() = 0;
    virtual void ReleaseComponents() = 0;
    virtual PumpHandler* GetPumpHandler() = 0;
    virtual kx::IMeetingComponentA* GetComponentA() = 0;
    virtual kx::IMeetingComponentB* GetComponentB() = 0;
    virtual MeetingDataContainer* GetDataContainer() = 0;
    virtual StartupMeeting* GetStartupMeeting() = 0;
    // The meeting room's objects by type number (0 the room, 1 its role permissions, ...);
    // none for an unknown number or while there is no room.
    virtual void* GetObject(int type) = 0;
    virtual IMeetingApplication* GetMainMeeting() = 0;
    // The start-up as the user interface drives it, and the pump on which every call to it (and
    // to the room) is made; none before Init.
    virtual IStartupMeetingAction* GetStartupAction() { return nullptr; }
    virtual kx::IMsgPump* GetMsgPump() { return nullptr; }
    virtual ~IMeetingApplication() = default;
};

}  // namespace meetingcore
