#pragma once

#include "records/AudioParam.h"
#include "records/VideoDeviceConfig.h"

namespace meetingcore {

// What a meeting's AV share component hears of the application-wide device changes, so that
// the meeting's own copies of the settings follow them.
class IMeetingAVShare {
public:
    virtual void OnApplyAudioParam(const AudioParam& param) = 0;
    virtual void OnSelectCapDevice(int index, int explicitly) = 0;
    virtual void OnSelectPlayDevice(int index, int explicitly) = 0;
    virtual void OnSetCapVolume(int volume) = 0;
    virtual void OnSetPlayVolume(int volume) = 0;
    virtual void OnSetDefaultVideoDevice(int cameraId) = 0;
    virtual void OnApplyVideoParam(int cameraId, const VideoDeviceConfig& config) = 0;

protected:
    ~IMeetingAVShare() = default;
};

}  // namespace meetingcore
