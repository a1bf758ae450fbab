#include "room/MeetingMediaShare.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/IMeetingStateAction.h"
#include "room/RoomActionRequests.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

MeetingRoom::MeetingMediaShare::MeetingMediaShare(MeetingDataContainer& container)
    : container_(container) {}

MediaShareInfo MeetingRoom::MeetingMediaShare::BlockFor(const MediaShareParam& param,
                                                        uint8_t state) {
    MediaShareInfo share;
    share.MediaShareState = state;
    if (param.playState != 2) {
        share.AudioShareID = param.hasAudio ? kMediaChannel : 0;
        share.VideoShareID = param.hasVideo ? kMediaChannel : 0;
    }
    return share;
}

bool MeetingRoom::MeetingMediaShare::PublishLocal(const MediaShareInfo& share) {
    RoomUserInfo user;
    user.UserID = RoomActionRequests::LocalUserId(container_);
    user.MediaShare = share;
    return SendMeetingRequest(container_, MeetingServerWriter::WriteUserState,
                              UserStateFlag::MediaShare, user);
}

bool MeetingRoom::MeetingMediaShare::StartMediaShare(const WBASELIB::WString& /*file*/,
                                                     const MediaShareParam& /*param*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMediaShare::StartMediaShare");
    // The AV share component plays the file; a file it does not start publishes nothing, and
    // without the component nothing starts.
    return false;
}

bool MeetingRoom::MeetingMediaShare::PauseMediaShare(const MediaShareParam& param, bool playing) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMediaShare::PauseMediaShare");
    IUserManager* users = container_.GetUserManager();
    RoomUserInfo local;
    // Only a share that is on is announced again.
    if (!playing && users && users->CopyUser(users->GetLocalUserID(), local) &&
        local.MediaShare.MediaShareState != 0) {
        return PublishLocal(BlockFor(param, param.playState == 2 ? 1 : 2));
    }
    return false;
}

void MeetingRoom::MeetingMediaShare::StopMediaShare() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMediaShare::StopMediaShare");
    PublishLocal(MediaShareInfo{});
}

bool MeetingRoom::MeetingMediaShare::OpenMediaView(uint32_t userId, VideoView& view,
                                                   uint8_t audioChannel, intptr_t window) {
    KX_TRACE("MeetingMediaShare::OpenMediaView:[%d,%d],%d,%d.\n", static_cast<int>(userId),
             view.MediaID, audioChannel, static_cast<int>(window));
    return false;  // the view and its reception belong to the AV share component
}

bool MeetingRoom::MeetingMediaShare::PauseMediaView(VideoView& view, bool pause) {
    KX_TRACE("MeetingMediaShare::PauseMediaView:[%d,%d],%d.\n", static_cast<int>(view.UserID),
             view.MediaID, pause ? 1 : 0);
    return false;
}

void MeetingRoom::MeetingMediaShare::CloseMediaView(VideoView& view, uint8_t audioChannel) {
    KX_TRACE("MeetingMediaShare::CloseMediaView:[%d,%d],%d.\n", static_cast<int>(view.UserID),
             view.MediaID, audioChannel);
}

bool MeetingRoom::MeetingMediaShare::SetMediaVolume(int32_t volume) {
    KX_TRACE("%s(%d)\n", "meetingcore::MeetingRoom::MeetingMediaShare::SetMediaVolume", volume);
    return false;  // 0 is ignored; any other volume goes to the AV share component
}

void MeetingRoom::MeetingMediaShare::OnUserMediaShare(uint32_t userId,
                                                      const MediaShareInfo& share) {
    if (share.resumed != 0 || share.MediaShareState == 1) {
        NotifyAll(&Notify::OnUserMediaShareChanged, userId, share);
    } else if (share.MediaShareState == 2) {
        NotifyAll(&Notify::OnUserMediaShareStarted, userId, share);
    } else {
        NotifyAll(&Notify::OnUserMediaShareEnded, userId);
    }
}

void MeetingRoom::MeetingMediaShare::OnAudioPlayVolumeChanged(int32_t volume) {
    NotifyAll(&IMeetingMediaShareNotify::OnPlayVolumeChanged, volume);
}

}  // namespace meetingcore
