/*
 * Declares the action and notify interfaces for remote camera control. Each request names both the
 * sending and the receiving user. Each notification carries only the sender.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "core/IAction.h"
#include "records/RemotePTZCameraParam.h"

namespace meetingcore {

// Camera control relayed between participants, passed on as received.
class IMeetingPTZCameraControlNotify {
public:
    virtual ~IMeetingPTZCameraControlNotify() = default;
    virtual void OnControlCamera(uint32_t srcUserId, uint8_t command, uint8_t cameraId) = 0;
    virtual void OnQueryCameraParam(uint32_t srcUserId) = 0;
    // This is the counterpart of SendCameraParam: it carries the list of camera settings the
    // sender passed.
    virtual void OnCameraParam(uint32_t srcUserId,
                               const std::vector<RemotePTZCameraParam>& cameras) = 0;
    virtual void OnSetCameraParam(uint32_t srcUserId, const RemotePTZCameraParam& param) = 0;
};

class IMeetingPTZCameraControlAction : public IAction<IMeetingPTZCameraControlNotify> {
public:
    // command and cameraId are forwarded as raw bytes, and their values are not checked here.
    virtual void ControlCamera(uint32_t srcUserId, uint32_t dstUserId, uint8_t command,
                               uint8_t cameraId) = 0;
    virtual void QueryCameraParam(uint32_t srcUserId, uint32_t dstUserId) = 0;
    virtual void SendCameraParam(uint32_t srcUserId, uint32_t dstUserId,
                                 const std::vector<RemotePTZCameraParam>& cameras) = 0;
    virtual void SetCameraParam(uint32_t srcUserId, uint32_t dstUserId,
                                const RemotePTZCameraParam& param) = 0;
};

}  // namespace meetingcore
