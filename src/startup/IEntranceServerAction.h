#pragma once

#include "base/WString.h"
#include "core/IAction.h"
#include "records/HostResolve.h"

namespace meetingcore {

// What the user interface hears from the entrance server.
class IEntranceServerNotify {
public:
    virtual ~IEntranceServerNotify() = default;
    // A complete answer arrived for the query sent over `link`.
    virtual void OnQueryServer(const WBASELIB::WString& link, const WBASELIB::WString& platformType,
                               const WBASELIB::WString& version,
                               const WBASELIB::WString& configCenterAddr,
                               const HostResolve& resolve) = 0;
    // -1: the session could not be created; -2: it closed before an answer arrived.
    virtual void OnEntranceServerError(int reason) = 0;
};

// Asks the service's entrance server where the rest of the service lives.
class IEntranceServerAction : public IAction<IEntranceServerNotify> {
public:
    virtual bool SetEntranceServerInfo(const WBASELIB::WString& link) = 0;
    virtual bool SetEntranceServerInfo(const WBASELIB::WString& address, int port) = 0;
    // LPE_NONE when the query is under way, else LPE_SERVER_PARAM, LPE_CREATE_SESSION or
    // LPE_BUSY.
    virtual int Connect() = 0;
    virtual void Cancel() = 0;
};

}  // namespace meetingcore
