#pragma once

#include <cstdint>

#include "records/VideoView.h"
#include "base/WString.h"
#include "core/IAction.h"
#include "records/RoomUserInfo.h"

namespace meetingcore {

// The media file being shared, as the AV share component describes it.
struct MediaShareParam {
    bool hasAudio = false;
    bool hasVideo = false;
    int32_t playState = 0;  // 2 = paused
};

class IMeetingMediaShareNotify {
public:
    virtual ~IMeetingMediaShareNotify() = default;
    virtual void OnUserMediaShareStarted(uint32_t userId, const MediaShareInfo& share) = 0;
    virtual void OnUserMediaShareChanged(uint32_t userId, const MediaShareInfo& share) = 0;
    virtual void OnUserMediaShareEnded(uint32_t userId) = 0;
    virtual void OnPlayVolumeChanged(int32_t volume) = 0;
};

// Playing a media file to the meeting and showing the other participants' media shares.
class IMeetingMediaShareAction : public IAction<IMeetingMediaShareNotify> {
public:
    // Media channel of a shared file's audio and video.
    static constexpr uint8_t kMediaChannel = 240;

    virtual bool StartMediaShare(const WBASELIB::WString& file, const MediaShareParam& param) = 0;
    virtual bool PauseMediaShare(const MediaShareParam& param, bool playing) = 0;
    virtual void StopMediaShare() = 0;
    virtual bool OpenMediaView(uint32_t userId, VideoView& view, uint8_t audioChannel,
                               intptr_t window) = 0;
    virtual bool PauseMediaView(VideoView& view, bool pause) = 0;
    virtual void CloseMediaView(VideoView& view, uint8_t audioChannel) = 0;
    virtual bool SetMediaVolume(int32_t volume) = 0;
};

}  // namespace meetingcore
