#pragma once

#include <memory>
#include <mutex>

#include "stream/IMediaDataInput.h"
#include "room/IMeetingAppShareAction.h"
#include "room/IMeetingStateAction.h"
#include "room/MeetingRoom.h"
#include "room/ScreenPicture.h"
#include "session/SessionMsg.h"

namespace meetingcore {

class AVShareComponent;
class IAppShareComponent;
class MeetingDataContainer;

// Sharing the local screen, viewing another participant's screen share and remote-control
// requests (relayed 6701). Hosting and viewing go through the meeting's screen-share
// component; the screen-share state is published through the room.
class MeetingRoom::MeetingAppShare final : public ActionBase<IMeetingAppShareAction>,
                                           public IVNCDataSinkNotify {
public:
    MeetingAppShare(MeetingDataContainer& container, IMeetingStateAction& room);

    void QueryVncControl(uint32_t dstUserId, uint8_t state) override;
    void AllowVncControl(uint32_t dstUserId, uint8_t state) override;
    bool StartAppShare(const AppShareHostParam& param, int32_t value) override;
    bool UpdateAppShare(const AppShareHostParam& param, bool announce) override;
    void StopAppShare() override;
    bool StartViewAppShare(uint32_t userId, int32_t value1, int32_t value2) override;
    bool SetViewValue(int32_t value) override;
    void StopViewAppShare(uint32_t userId) override;
    uint8_t RecvVncAudio(uint32_t userId, uint8_t audioId, bool on) override;

    // The local user's screen-share state, through the room's SetRoomUserState: VNCState 2 with
    // the audio id (bit 0x2), the audio id alone (bit 0x4), VNCState 0 (bit 0x2; a user id of 0
    // means the local user).
    void StartVncState(uint8_t audioId);
    void UpdateVncState(uint8_t audioId);
    void StopVncState(uint32_t userId);

    // Screen pictures for recording and live push, from the host while hosting or the view
    // while viewing: on registers the picture callback, off removes it.
    void OnVNCDataSink(bool on) override;
    // A screen picture (on the host's or the view's thread): to the AV share component's picture
    // input as I420, at most 1920 x 1080.
    void OnScreenPicture(const kx::VncPicture& picture);

    // --- Called by the room ---

    // A user's VNCState changed (6609 bit 0x2; entering with 2, leaving with 0).
    void OnUserAppShareState(uint32_t userId, const AppShareState& share);
    // A user's VNCAudioID changed alone (6609 bit 0x4); `set` when it is not 0.
    void OnUserVNCAudio(uint32_t userId, uint8_t audioId, bool set);
    // Relayed 6701.
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const std::shared_ptr<SessionMsg>& msg);

    bool IsHost() const { return host_; }
    uint32_t ViewedUser() const { return viewedUser_; }

private:
    static void PictureCallback(void* context, const kx::VncPicture& picture);
    IAppShareComponent* Component();
    AVShareComponent* AV();
    // The screen-share audio id the sharer announced (0 when unknown).
    uint8_t SharerAudioId(uint32_t userId);

    MeetingDataContainer& container_;
    std::mutex pictureLock_;  // the converter, used on the pictures' thread
    ScreenPictureConverter converter_;
    IMeetingStateAction& room_;
    bool host_ = false;
    uint32_t viewedUser_ = 0;  // 0 = viewing nobody
};

}  // namespace meetingcore
