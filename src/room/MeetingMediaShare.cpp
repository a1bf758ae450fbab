/*
 * Plays local media files through the AV share component and keeps the meeting server informed by
 * publishing the local user's media-share block. The start paths overwrite the caller's
 * MediaShareParam with the grabber info the component returns, then publish a state-2 block with
 * channels. A pause republishes in state 1 or 2, and a stop or a failed next-file start publishes
 * an all-default block. Other users' media views are opened, paused and closed only on channels
 * above kLastCameraChannel. Incoming blocks are sorted into started, changed or ended
 * notifications.
 */
#include "room/MeetingMediaShare.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/IMeetingStateAction.h"
#include "room/RoomActionRequests.h"
#include "startup/MeetingDataContainer.h"
#include "av/AVShareComponent.h"
#include "core/IMeetingConfig.h"

namespace meetingcore {

MeetingRoom::MeetingMediaShare::MeetingMediaShare(MeetingDataContainer& container)
    : container_(container) {}

// Channel IDs are filled only when playState is not 2. For example, hasAudio true, hasVideo false
// and playState 0 give AudioShareID kMediaChannel and VideoShareID 0. With playState 2, both IDs
// stay as a default MediaShareInfo holds them.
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
    // The block travels inside a user-state record flagged MediaShare and keyed by the local
    // user's ID.
    user.UserID = RoomActionRequests::LocalUserId(container_);
    user.MediaShare = share;
    return SendMeetingRequest(container_, MeetingServerWriter::WriteUserState,
                              UserStateFlag::MediaShare, user);
}

MediaShareParam MeetingRoom::MeetingMediaShare::ParamOf(const kx::MediaGrabberInfo& info) {
    MediaShareParam param;
    param.hasAudio = info.hasAudio != 0;
    param.hasVideo = info.hasVideo != 0;
    param.playState = info.playState;
    return param;
}

bool MeetingRoom::MeetingMediaShare::StartMediaShare(const WBASELIB::WString& file,
                                                     MediaShareParam& param) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMediaShare::StartMediaShare");
    AVShareComponent* av = container_.GetAVShareComponent();
    kx::MediaGrabberInfo info;
    // A file the AV share component does not play publishes nothing.
    if (!av || !av->StartMediaShare(file, &info)) {
        return false;
    }
    // This is reached only after the component has started playing, so a failed start leaves param
    // untouched.
    PublishStarted(info, param);
    return true;
}

void MeetingRoom::MeetingMediaShare::PublishStarted(const kx::MediaGrabberInfo& info,
                                                    MediaShareParam& param) {
    // param receives the grabber's actual values, including its real play state, so the caller
    // sees what is playing.
    param = ParamOf(info);
    MediaShareParam published = param;
    published.playState = 0;  // a share that starts plays
    // Because playState is forced to 0, BlockFor fills the channel IDs from hasAudio and hasVideo,
    // and the block goes out in state 2.
    PublishLocal(BlockFor(published, 2));
}

bool MeetingRoom::MeetingMediaShare::StartNextMediaShare(const WBASELIB::WString& file,
                                                         MediaShareParam& param) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMediaShare::StartNextMediaShare");
    AVShareComponent* av = container_.GetAVShareComponent();
    kx::MediaGrabberInfo info;
    if (!av || !av->StartNextMediaShare(file, &info)) {
        // The share before it has ended with the attempt.
        PublishLocal(MediaShareInfo{});
        return false;
    }
    PublishStarted(info, param);
    return true;
}

bool MeetingRoom::MeetingMediaShare::PauseMediaShare(const MediaShareParam& param, bool playing) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMediaShare::PauseMediaShare");
    IUserManager* users = container_.GetUserManager();
    RoomUserInfo local;
    // Only a share that is on is announced again.
    if (!playing && users && users->CopyUser(users->GetLocalUserID(), local) &&
        local.MediaShare.MediaShareState != 0) {
        // A param whose playState is 2 is republished in state 1; any other is republished in
        // state 2. This block goes out before the component is asked to switch.
        PublishLocal(BlockFor(param, param.playState == 2 ? 1 : 2));
    }
    AVShareComponent* av = container_.GetAVShareComponent();
    // playing true requests pause and false requests resume. The result is false when there is no
    // component.
    return av && av->MediaGrabberRequest(playing ? kx::kMediaGrabberPause : kx::kMediaGrabberResume,
                                         nullptr);
}

void MeetingRoom::MeetingMediaShare::StopMediaShare() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMediaShare::StopMediaShare");
    // The empty block is sent first, even when there is no AV component to stop.
    PublishLocal(MediaShareInfo{});
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        av->StopMediaShare();
    }
}

bool MeetingRoom::MeetingMediaShare::OpenMediaView(uint32_t userId, VideoView& view,
                                                   uint8_t audioChannel, intptr_t window) {
    KX_TRACE("MeetingMediaShare::OpenMediaView:[%d,%d],%d,%d.\n", static_cast<int>(userId),
             view.MediaID, audioChannel, static_cast<int>(window));
    AVShareComponent* av = container_.GetAVShareComponent();
    IMeetingConfig* config = container_.GetMeetingConfig();
    if (!av || !config) {
        return false;
    }
    const RoomConfig room = config->CopyRoomConfig();
    bool opened = false;
    // A view is opened only for a non-camera channel, and only when the room config enables video.
    if (view.MediaID > kLastCameraChannel && room.EnableVideo) {
        view.UserID = userId;
        view.Window = window;
        // Both calls must succeed; RecvVideo is skipped if creating the view fails.
        opened = av->CreateRemoteVideoView(&view, 0) && av->RecvVideo(&view, 2);
    }
    IUserManager* users = container_.GetUserManager();
    RoomUserInfo user;
    if (audioChannel > kLastCameraChannel && room.EnableAudio && users &&
        users->CopyUser(userId, user)) {
        // RecvAudio is written first so it still runs when the video already opened. The result is
        // true if either the video or the audio path succeeded.
        opened = av->RecvAudio(userId, &user, 2, audioChannel, 1) || opened;
    }
    return opened;
}

bool MeetingRoom::MeetingMediaShare::PauseMediaView(VideoView& view, bool pause) {
    KX_TRACE("MeetingMediaShare::PauseMediaView:[%d,%d],%d.\n", static_cast<int>(view.UserID),
             view.MediaID, pause ? 1 : 0);
    AVShareComponent* av = container_.GetAVShareComponent();
    return av && view.MediaID > kLastCameraChannel && av->PauseVideo(&view, pause);
}

void MeetingRoom::MeetingMediaShare::CloseMediaView(VideoView& view, uint8_t audioChannel) {
    KX_TRACE("MeetingMediaShare::CloseMediaView:[%d,%d],%d.\n", static_cast<int>(view.UserID),
             view.MediaID, audioChannel);
    AVShareComponent* av = container_.GetAVShareComponent();
    if (!av) {
        return;
    }
    if (view.MediaID > kLastCameraChannel) {
        // Unpause, destroy, then stop the video receive: OpenMediaView's steps in reverse.
        av->PauseVideo(&view, false);
        av->DestroyVideoView(&view, 0);
        av->RecvVideo(&view, 0);
    }
    if (audioChannel > kLastCameraChannel) {
        // Passing no user and mode 0 stops the audio receive that OpenMediaView started.
        av->RecvAudio(view.UserID, nullptr, 0, audioChannel, 1);
    }
}

bool MeetingRoom::MeetingMediaShare::SetMediaVolume(int32_t volume) {
    KX_TRACE("%s(%d)\n", "meetingcore::MeetingRoom::MeetingMediaShare::SetMediaVolume", volume);
    // A volume of 0 is refused before the component is reached.
    if (volume == 0) {
        return false;
    }
    AVShareComponent* av = container_.GetAVShareComponent();
    return av && av->SetMediaVolume(volume);
}

void MeetingRoom::MeetingMediaShare::OnUserMediaShare(uint32_t userId,
                                                      const MediaShareInfo& share) {
    // resumed wins over state. resumed 1 with state 2 reports changed, not started, and state 0
    // with resumed 0 reports ended.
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
