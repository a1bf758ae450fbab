#pragma once

#include "kx/IMediaGrabber.h"
#include "room/IMeetingMediaShareAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

// Plays a media file to the meeting through the AV share component and reports the other
// participants' media shares. Publishes the local user's media-share block (6509, bit 0x8).
class MeetingRoom::MeetingMediaShare final : public ActionBase<IMeetingMediaShareAction> {
public:
    explicit MeetingMediaShare(MeetingDataContainer& container);

    bool StartMediaShare(const WBASELIB::WString& file, MediaShareParam& param) override;
    bool PauseMediaShare(const MediaShareParam& param, bool playing) override;
    bool StartNextMediaShare(const WBASELIB::WString& file, MediaShareParam& param) override;
    void StopMediaShare() override;
    bool OpenMediaView(uint32_t userId, VideoView& view, uint8_t audioChannel,
                       intptr_t window) override;
    bool PauseMediaView(VideoView& view, bool pause) override;
    void CloseMediaView(VideoView& view, uint8_t audioChannel) override;
    bool SetMediaVolume(int32_t volume) override;

    // --- Called by the room ---

    // A user's media-share block changed (6609 bit 0x8, a user entering or leaving).
    void OnUserMediaShare(uint32_t userId, const MediaShareInfo& share);
    // The AV share component's play volume changed.
    void OnAudioPlayVolumeChanged(int32_t volume);

    // The block a media share publishes for the media's play state (2 = paused: no channels).
    static MediaShareInfo BlockFor(const MediaShareParam& param, uint8_t state);

private:
    bool PublishLocal(const MediaShareInfo& share);
    static MediaShareParam ParamOf(const kx::MediaGrabberInfo& info);
    // Publishes the block of a share that starts playing what `info` describes.
    void PublishStarted(const kx::MediaGrabberInfo& info, MediaShareParam& param);

    MeetingDataContainer& container_;
};

}  // namespace meetingcore
