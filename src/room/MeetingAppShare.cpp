/*
 * Drives the local screen share, both hosting it and viewing one remote sharer at a time. Hosting
 * is tracked by host_ and viewing by viewedUser_, where 0 means none; the start calls set these
 * before asking the app-share component and roll them back if it refuses. Share state is published
 * through the room's SetRoomUserState, and screen-audio reception and receive-stream reports go
 * through the AV share component. Pictures from the component are converted under pictureLock_ and
 * fed into the AV component as screen media. Relayed screen-share control messages arrive through
 * OnTransparentData.
 */
#include "room/MeetingAppShare.h"

#include "base/Trace.h"
#include "protocol/RelayedMessages.h"
#include "room/RoomActionRequests.h"
#include "startup/MeetingDataContainer.h"
#include "av/AVShareComponent.h"
#include "share/IAppShareComponent.h"

namespace meetingcore {

namespace {

namespace Relay = RelayedMessages;
using RoomActionRequests::LocalUserId;

// Terminal type checked in StopViewAppShare: when the viewer stops viewing such a terminal, it
// clears that terminal's share state.
constexpr int32_t kTerminalRecorder = 16;

}  // namespace

MeetingRoom::MeetingAppShare::MeetingAppShare(MeetingDataContainer& container,
                                              IMeetingStateAction& room)
    : container_(container), room_(room) {}

void MeetingRoom::MeetingAppShare::QueryVncControl(uint32_t dstUserId, uint8_t state) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::QueryVncControl");
    // Sends the same relayed message as AllowVncControl, with the local user as the source.
    SendMeetingRequest(container_, Relay::WriteScreenShareControl, LocalUserId(container_),
                       dstUserId, state);
}

void MeetingRoom::MeetingAppShare::AllowVncControl(uint32_t dstUserId, uint8_t state) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::AllowVncControl");
    SendMeetingRequest(container_, Relay::WriteScreenShareControl, LocalUserId(container_),
                       dstUserId, state);
}

IAppShareComponent* MeetingRoom::MeetingAppShare::Component() {
    return container_.GetAppShareComponent();
}

AVShareComponent* MeetingRoom::MeetingAppShare::AV() {
    return container_.GetAVShareComponent();
}

uint8_t MeetingRoom::MeetingAppShare::SharerAudioId(uint32_t userId) {
    IUserManager* users = container_.GetUserManager();
    RoomUserInfo sharer;
    // Returns 0 when there is no user manager or the user is unknown; RecvVncAudio maps 0 to
    // kScreenAudioId.
    return users && users->CopyUser(userId, sharer) ? sharer.AppShare.VNCAudioID : 0;
}

bool MeetingRoom::MeetingAppShare::StartAppShare(const AppShareHostParam& param,
                                                 int32_t /*value*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::StartAppShare");
    // host_ is already true while StartVncHost runs, and it is cleared again if the host cannot
    // start.
    host_ = true;
    IAppShareComponent* component = Component();
    if (!component || !component->StartVncHost(param.start, nullptr)) {
        host_ = false;  // hosting that is refused publishes nothing
        return false;
    }
    component->SetVncHost(param.host);
    // Publishes the share with kScreenAudioId when the param asks for audio, else 0, then turns on
    // screen sending in the AV component.
    StartVncState(param.WithAudio() ? kScreenAudioId : 0);
    if (AVShareComponent* av = AV()) {
        av->SetSourceSend(kx::kMediaTypeScreen, 0, true);
    }
    return true;
}

bool MeetingRoom::MeetingAppShare::UpdateAppShare(const AppShareHostParam& param, bool announce) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::UpdateAppShare");
    IAppShareComponent* component = Component();
    // Only an active host can update. With announce false the host parameters change but no state
    // is published.
    if (!host_ || !component) {
        return false;
    }
    component->SetVncHost(param.host);
    if (announce) {
        UpdateVncState(param.WithAudio() ? kScreenAudioId : 0);
    }
    return true;
}

void MeetingRoom::MeetingAppShare::StopAppShare() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::StopAppShare");
    // Returns early when not hosting, so a repeated stop publishes nothing.
    if (!host_) {
        return;
    }
    host_ = false;
    if (AVShareComponent* av = AV()) {
        av->SetSourceSend(kx::kMediaTypeScreen, 0, false);
    }
    if (IAppShareComponent* component = Component()) {
        component->StopVncHost();
    }
    // Id 0 makes StopVncState use the local user.
    StopVncState(0);
}

bool MeetingRoom::MeetingAppShare::StartViewAppShare(uint32_t userId, int32_t value1,
                                                     int32_t value2) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::StartViewAppShare");
    IAppShareComponent* component = Component();
    if (!component) {
        return false;
    }
    // viewedUser_ is set before StartVncView and reset to 0 if the view is refused.
    viewedUser_ = userId;
    kx::VncViewParam param;
    param.window = value1;
    param.zoom = value2;
    if (!component->StartVncView(userId, param, nullptr)) {
        viewedUser_ = 0;
        return false;
    }
    // Audio reception uses the sharer's stored VNCAudioID, or kScreenAudioId when that is 0.
    RecvVncAudio(userId, SharerAudioId(userId), true);
    if (AVShareComponent* av = AV()) {
        av->ReportRecvStream(userId, kx::kMediaTypeScreen, 0, true);
    }
    return true;
}

bool MeetingRoom::MeetingAppShare::SetViewValue(int32_t value) {
    IAppShareComponent* component = Component();
    // Needs an active view. Only the window value is set; zoom is left as a freshly built
    // VncViewParam has it.
    if (!component || viewedUser_ == 0) {
        return false;
    }
    kx::VncViewParam param;
    param.window = value;
    component->SetVncView(param);
    return true;
}

void MeetingRoom::MeetingAppShare::StopViewAppShare(uint32_t userId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::StopViewAppShare");
    // Only the user currently viewed is torn down: the stream report, then the view, then the
    // audio, then the viewed id.
    if (viewedUser_ == userId && viewedUser_ != 0) {
        if (AVShareComponent* av = AV()) {
            av->ReportRecvStream(userId, kx::kMediaTypeScreen, 0, false);
        }
        if (IAppShareComponent* component = Component()) {
            component->StopVncView();
        }
        RecvVncAudio(userId, SharerAudioId(userId), false);
        viewedUser_ = 0;
    }
    // A recorder terminal cannot end its own share: the viewer ends it.
    IUserManager* users = container_.GetUserManager();
    if (users && users->IsTerminalOfType(userId, kTerminalRecorder)) {
        StopVncState(userId);
    }
}

uint8_t MeetingRoom::MeetingAppShare::RecvVncAudio(uint32_t userId, uint8_t audioId, bool on) {
    // Audio id 0 stands for the screen audio channel. For example, RecvVncAudio(7, 0, true)
    // receives user 7 on kScreenAudioId. The chosen channel is returned even when nothing else was
    // done.
    const uint8_t channel = audioId == 0 ? kScreenAudioId : audioId;
    KX_TRACE("MeetingAppShare::RecvVncAudio:[%d],%d,%d.\n", static_cast<int>(userId), channel,
             on ? 1 : 0);
    AVShareComponent* av = AV();
    IUserManager* users = container_.GetUserManager();
    RoomUserInfo user;
    if (av && users && users->CopyUser(userId, user)) {
        // Passes 2 when on and 0 when off; this needs both the AV component and a known user.
        av->RecvAudio(userId, &user, on ? 2 : 0, channel, 1);
    }
    return channel;
}

void MeetingRoom::MeetingAppShare::OnVNCDataSink(bool on) {
    IAppShareComponent* component = Component();
    if (!component) {
        return;
    }
    // A null callback unregisters. The host callback is chosen when both hosting and viewing, and
    // with neither nothing is set.
    const kx::VncPictureCallback callback = on ? &MeetingAppShare::PictureCallback : nullptr;
    if (host_) {
        component->SetHostPictureCallback(this, callback);
    } else if (viewedUser_ != 0) {
        component->SetViewPictureCallback(this, callback);
    }
}

void MeetingRoom::MeetingAppShare::PictureCallback(void* context, const kx::VncPicture& picture) {
    // context is the this pointer registered in OnVNCDataSink.
    static_cast<MeetingAppShare*>(context)->OnScreenPicture(picture);
}

void MeetingRoom::MeetingAppShare::OnScreenPicture(const kx::VncPicture& picture) {
    AVShareComponent* av = AV();
    if (!av) {
        return;
    }
    // The lock keeps converter_ in use by one picture at a time.
    std::lock_guard lock(pictureLock_);
    const auto converted =
        converter_.Convert({picture.width, picture.height, picture.data, picture.size});
    // A failed conversion drops the picture.
    if (!converted) {
        return;
    }
    av->InputMediaData(kx::kMediaTypeScreen, 0, converted->width, converted->height,
                       converted->bytes, converted->data);
}

void MeetingRoom::MeetingAppShare::StartVncState(uint8_t audioId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::StartVncState");
    RoomUserInfo user;
    user.UserID = LocalUserId(container_);
    // VNC state 2 marks a started share, which is how OnUserAppShareState reads it.
    user.AppShare = {2, audioId};
    room_.SetRoomUserState(UserStateFlag::VNCState, user);
}

void MeetingRoom::MeetingAppShare::UpdateVncState(uint8_t audioId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::UpdateVncState");
    RoomUserInfo user;
    user.UserID = LocalUserId(container_);
    user.AppShare.VNCAudioID = audioId;
    // Only the audio-id flag is sent, so the share state itself is left as it is.
    room_.SetRoomUserState(UserStateFlag::VNCAudioID, user);
}

void MeetingRoom::MeetingAppShare::StopVncState(uint32_t userId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAppShare::StopVncState");
    RoomUserInfo user;
    // 0 means the local user; StopViewAppShare passes a recorder terminal's id to end that
    // terminal's share.
    user.UserID = userId == 0 ? LocalUserId(container_) : userId;
    user.AppShare = {0, 0};
    room_.SetRoomUserState(UserStateFlag::VNCState, user);
}

void MeetingRoom::MeetingAppShare::OnUserAppShareState(uint32_t userId,
                                                       const AppShareState& share) {
    // Any state other than 2 counts as ended.
    if (share.VNCState == 2) {
        NotifyAll(&IMeetingAppShareNotify::OnUserAppShareStarted, userId, share);
    } else {
        NotifyAll(&IMeetingAppShareNotify::OnUserAppShareEnded, userId);
    }
}

void MeetingRoom::MeetingAppShare::OnUserVNCAudio(uint32_t userId, uint8_t audioId, bool set) {
    // Audio changes matter only for the sharer being viewed.
    if (viewedUser_ != 0 && viewedUser_ == userId) {
        RecvVncAudio(userId, audioId, set);
    }
}

void MeetingRoom::MeetingAppShare::OnTransparentData(int32_t msgId, uint32_t srcUserId,
                                                     uint32_t dstUserId,
                                                     const std::shared_ptr<SessionMsg>& msg) {
    // Other relayed message ids are ignored here.
    if (msgId != Relay::ScreenShareControl) {
        return;
    }
    if (const auto* body = SessionMsgCast<Relay::ScreenShareControlMsg>(msg)) {
        NotifyAll(&IMeetingAppShareNotify::OnVncControl, srcUserId, dstUserId, body->data);
        return;
    }
    // Reached when a message with this id has no screen-share control body.
    RoomActionRequests::TraceWithoutBody("meetingcore::MeetingRoom::MeetingAppShare", msgId);
}

}  // namespace meetingcore
