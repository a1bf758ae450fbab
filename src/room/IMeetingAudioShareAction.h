#pragma once

#include <cstdint>

#include "records/AudioParam.h"
#include "core/IAction.h"
#include "records/RemoteAudioParam.h"

namespace meetingcore {

// What the user interface hears of the participants' audio.
class IMeetingAudioShareNotify {
public:
    virtual ~IMeetingAudioShareNotify() = default;
    virtual void OnUserAudioBroadcast(uint32_t userId) = 0;
    virtual void OnUserAudioStopped(uint32_t userId) = 0;
    virtual void OnUserApplySpeak(uint32_t userId) = 0;
    virtual void OnRemoteAudioParam(uint32_t srcUserId, const RemoteAudioParam& param) = 0;
    // A manager asks the local user to take these audio settings.
    virtual void OnSetAudioParam(uint32_t srcUserId, const AudioParam& param) = 0;
    virtual void OnLocalAudioDevicesChanged() = 0;
    virtual void OnAudioTestPlayResult(int32_t result) = 0;
    virtual void OnHowlingStateChanged(int32_t result) = 0;
};

// Whose audio is broadcast, and the remote audio settings of other participants.
class IMeetingAudioShareAction : public IAction<IMeetingAudioShareNotify> {
public:
    // Broadcast (state 2) or only let speak (state 1).
    virtual void BroadUserAudio(uint32_t userId, bool broadcast) = 0;
    virtual void StopBroadUserAudio(uint32_t userId) = 0;
    virtual void QueryUserAudioParam(uint32_t srcUserId, uint32_t dstUserId) = 0;
    virtual void SendAudioParam(uint32_t srcUserId, uint32_t dstUserId,
                                const RemoteAudioParam& param) = 0;
    virtual void SetAudioParam(uint32_t srcUserId, uint32_t dstUserId, const AudioParam& param) = 0;
};

}  // namespace meetingcore
