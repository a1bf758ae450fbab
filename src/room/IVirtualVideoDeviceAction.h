#pragma once

#include <cstdint>

#include "core/IAction.h"

namespace meetingcore {

class IVirtualVideoDeviceNotify {
public:
    virtual ~IVirtualVideoDeviceNotify() = default;
    // Another participant sets the local user's virtual camera.
    virtual void OnSetVirtualVideoDev(uint32_t srcUserId, uint32_t device) = 0;
};

class IVirtualVideoDeviceAction : public IAction<IVirtualVideoDeviceNotify> {
public:
    virtual void SetVirtualVideoDev(uint32_t srcUserId, uint32_t dstUserId, uint32_t device) = 0;
};

}  // namespace meetingcore
