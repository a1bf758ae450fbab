/*
 * Declares the action that queries and sets the meeting's audio and video mixing settings, and the
 * notify interface that receives both settings.
 */
#pragma once

#include <cstdint>

#include "core/IAction.h"
#include "records/AVMixParam.h"

namespace meetingcore {

class IMeetingAVMixConfigNotify {
public:
    virtual ~IMeetingAVMixConfigNotify() = default;
    // Audio and video settings arrive in one callback, so a listener gets them as a pair.
    virtual void OnAVMixParam(const AudioMixParam& audio, const VideoMixParam& video) = 0;
};

// The meeting's mixing settings on the server.
class IMeetingAVMixConfigAction : public IAction<IMeetingAVMixConfigNotify> {
public:
    virtual void QueryAVMixParam() = 0;
    // The enableDefault flag is sent in the same call as both settings.
    virtual void SetAVMixParam(int32_t enableDefault, const AudioMixParam& audio,
                               const VideoMixParam& video) = 0;
};

}  // namespace meetingcore
