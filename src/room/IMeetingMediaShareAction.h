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
    // Channels above this one are media channels.
    static constexpr uint8_t kLastCameraChannel = 239;

    // Plays `file`; what it holds comes back in `param`. False (nothing published) for a file the
    // AV share component does not play.
    virtual bool StartMediaShare(const WBASELIB::WString& file, MediaShareParam& param) = 0;
    // `playing`: the share plays now and is to pause; otherwise it resumes.
    virtual bool PauseMediaShare(const MediaShareParam& param, bool playing) = 0;
    // The next file of a running share; what it holds comes back in `param`.
    virtual bool StartNextMediaShare(const WBASELIB::WString& file, MediaShareParam& param) = 0;
    virtual void StopMediaShare() = 0;
    virtual bool OpenMediaView(uint32_t userId, VideoView& view, uint8_t audioChannel,
                               intptr_t window) = 0;
    virtual bool PauseMediaView(VideoView& view, bool pause) = 0;
    virtual void CloseMediaView(VideoView& view, uint8_t audioChannel) = 0;
    virtual bool SetMediaVolume(int32_t volume) = 0;
};

}  // namespace meetingcore
