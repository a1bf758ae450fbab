#pragma once

#include <cstdint>

#include "core/IAction.h"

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
};

}  // namespace meetingcore
