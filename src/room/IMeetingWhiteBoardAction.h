#pragma once

#include <cstdint>

#include "base/WString.h"
#include "core/IAction.h"
#include "kx/IMultiWhiteBoard.h"

namespace meetingcore {

class IMeetingWhiteBoardNotify {
public:
    virtual ~IMeetingWhiteBoardNotify() = default;
    virtual void OnWhiteBoardData(int32_t width, int32_t height, const uint8_t* data,
                                  uint32_t size) = 0;
};

// Whiteboard pictures to and from the meeting's AV share component.
class IMeetingWhiteBoardAction : public IAction<IMeetingWhiteBoardNotify> {
public:
    // Nothing happens unless size and data are given; false without a component.
    virtual bool SendWhiteBoardData(int32_t width, int32_t height, uint32_t size,
                                    const uint8_t* data) = 0;
    virtual bool StartWhiteBoardStream(bool on, int32_t width, int32_t height) = 0;

    // The user interface's whiteboard: logs the meeting's whiteboard into the whiteboard server
    // with `listener` (which offers kx::IID_IMultiWhiteBoardNotify), and applies the local
    // user's whiteboard rights; false when the meeting has no file-share component or the
    // login is refused.
    virtual bool LoginWBServer(const WBASELIB::WString& workFolder, kx::IKXUnknown* listener) = 0;
    virtual void LogoutWBServer() = 0;
    // None before a whiteboard login.
    virtual kx::IMultiWhiteBoard* GetWhiteBoard() = 0;
};

}  // namespace meetingcore
