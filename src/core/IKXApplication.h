#pragma once

#include <cstdint>

#include "kx/IMsgPump.h"

namespace meetingcore {

class AppComponent;
class AppConfig;
class IEntranceServerAction;
class IMeetingApplication;

// The meeting core's root, as the user interface reaches it.
class IKXApplication {
public:
    virtual AppConfig* GetAppConfig() = 0;
    virtual AppComponent* GetAppComponent() = 0;
    // A new meeting on a pump started with `pumpTarget` (0: the main meeting's).
    virtual bool CreateMeeting(intptr_t pumpTarget, IMeetingApplication* mainMeeting,
                               IMeetingApplication** out) = 0;
    // The first meeting whose current room has this id.
    virtual bool GetMeeting(uint32_t roomId, IMeetingApplication** out) = 0;
    virtual void DestoryMeeting(IMeetingApplication* meeting) = 0;
    // The service's entrance server and the pump on which every call to it is made (made on
    // the first call, from that pump); none before Init.
    virtual IEntranceServerAction* GetEntranceAction() { return nullptr; }
    virtual kx::IMsgPump* GetEntrancePump() { return nullptr; }

protected:
    ~IKXApplication() = default;
};

}  // namespace meetingcore
