#pragma once

#include <cstdint>
#include <vector>

#include "records/VideoView.h"
#include "core/IAction.h"
#include "records/OperateRightsData.h"
#include "records/RemoteConfigVideoParam.h"
#include "records/RemoteVideoParam.h"
#include "records/VideoOSDParam.h"
#include "records/VideoPollingParam.h"
#include "records/VideoPollingState.h"

namespace meetingcore {

// What the user interface hears of the participants' video channels.
class IMeetingVideoShareNotify {
public:
    virtual ~IMeetingVideoShareNotify() = default;
    virtual void OnUserVideoBroadcast(uint32_t userId, uint8_t channelId) = 0;
    virtual void OnUserVideoStopped(uint32_t userId, uint8_t channelId) = 0;
    virtual void OnUserVideoRecvStopped(uint32_t userId, uint8_t channelId) = 0;
    virtual void OnUserApplyVideo(uint32_t userId, uint8_t channelId) = 0;
    virtual void OnRemoteVideoParam(uint32_t srcUserId, const RemoteVideoParam& param) = 0;
    // A manager asks the local user to take these video settings.
    virtual void OnSetVideoParam(uint32_t srcUserId, const RemoteConfigVideoParam& param) = 0;
    virtual void OnOperateRights(int32_t result, const OperateRightsData& data) = 0;
    virtual void OnVideoPollingList(const std::vector<VideoPollingParam>& list, int32_t count,
                                    int32_t complete) = 0;
    virtual void OnVideoPollingState(const VideoPollingState& state, int32_t complete) = 0;
    virtual void OnLocalCamerasChanged() = 0;
};

// Video views, broadcasting of video channels, remote video settings and video polling.
class IMeetingVideoShareAction : public IAction<IMeetingVideoShareNotify> {
public:
    // Views need the meeting's AV share component; without it they are not created (false).
    virtual bool OpenVideoView(VideoView& view, intptr_t window) = 0;
    virtual bool SetVideoNotify(VideoView& view, bool on) = 0;
    virtual void CloseVideoView(VideoView& view) = 0;
    virtual bool UpdateVideoView(VideoView& view, const ViewRect& rect) = 0;
    virtual bool ShowVideoView(VideoView& view, bool show) = 0;
    virtual bool SetVideoDisplayMode(VideoView& view, int32_t mode) = 0;
    virtual void BroadUserVideo(uint32_t userId, uint8_t channelId, bool broadcast) = 0;
    virtual void StopBroadUserVideo(uint32_t userId, uint8_t channelId) = 0;
    virtual void QueryVideoParam(uint32_t srcUserId, uint32_t dstUserId) = 0;
    virtual void SendVideoParam(uint32_t srcUserId, uint32_t dstUserId,
                                const RemoteVideoParam& param) = 0;
    virtual void SetVideoParam(uint32_t srcUserId, uint32_t dstUserId,
                               const RemoteConfigVideoParam& param) = 0;
    virtual bool SetVideoOSDParam(const VideoOSDParam& param) = 0;
    // Asks the meeting's local video polling object for its state (false without one).
    virtual bool QueryOperateBroadcastVideoPolling() = 0;
    virtual void QueryVideoPollingList() = 0;
    virtual void OperateVideoPolling(const VideoPollingParam& param) = 0;
};

}  // namespace meetingcore
