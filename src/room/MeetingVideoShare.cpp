/*
 * Connects the meeting's video features to the AV share component, the room and the server. Each
 * view call (open, close, position, show, display mode) fetches the AV share component from the
 * container and fails or does nothing without it. Broadcast changes go to the room as a channel
 * state, settings queries and polling requests go out through SendMeetingRequest, and relayed
 * settings messages pass through settingsRelay_, which answers queries with a description of the
 * local cameras. Camera hot-plug from the component becomes channel lists applied to the local
 * user's record in the user manager before observers are told.
 */
#include "room/MeetingVideoShare.h"

#include "av/AVShareComponent.h"
#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "protocol/RelayedMessages.h"
#include "model/PermissionNameTable.h"
#include "room/RoomActionRequests.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

namespace {

namespace Relay = RelayedMessages;
using RoomActionRequests::LocalUserId;

constexpr const char* kClass = "meetingcore::MeetingRoom::MeetingVideoShare";

}  // namespace

// The relay is given the query, settings and set message ids of the video settings exchange, the
// name ConfigOthersVideo and this class's name; room_ is kept by reference for broadcast and
// AV-info changes, so it and the container must outlive this object.
MeetingRoom::MeetingVideoShare::MeetingVideoShare(MeetingDataContainer& container,
                                                  IMeetingStateAction& room)
    : container_(container),
      room_(room),
      settingsRelay_({RelayedMessages::QueryVideoParam, RelayedMessages::VideoParams,
                      RelayedMessages::SetVideoParam, u"ConfigOthersVideo"},
                     kClass) {}

// The views live in the meeting's AV share component; without one none is made or changed.

bool MeetingRoom::MeetingVideoShare::OpenVideoView(VideoView& view, intptr_t window) {
    KX_TRACE("MeetingVideoShare::OpenVideoView:[param %d],[%d,%d],%d.\n", view.created,
             static_cast<int>(view.UserID), view.MediaID, static_cast<int>(window));
    AVShareComponent* av = container_.GetAVShareComponent();
    if (!av) {
        return false;
    }
    // The window handle is stored before creation because the create calls receive the view
    // itself.
    view.Window = window;
    // A local view starts sending its source right after it is created; a remote view instead asks
    // to receive that user's video with the value 2. If creation fails, false is returned and no
    // sending or receiving is started.
    if (IsLocal(view)) {
        if (!av->CreateLocalVideoView(&view, 0)) {
            return false;
        }
        av->SetSourceSend(kx::kMediaTypeVideo, view.MediaID, true);
        return true;
    }
    if (!av->CreateRemoteVideoView(&view, 0)) {
        return false;
    }
    av->RecvVideo(&view, 2);
    return true;
}

bool MeetingRoom::MeetingVideoShare::SetVideoNotify(VideoView& view, bool on) {
    KX_TRACE("MeetingVideoShare::SetVideoNotify:[%d,%d],render:%d,%d.\n",
             static_cast<int>(view.UserID), view.MediaID, static_cast<int>(view.RenderID),
             on ? 1 : 0);
    AVShareComponent* av = container_.GetAVShareComponent();
    // Returns false without a component; otherwise returns the component's answer for a default
    // RenderNotifyRegistration.
    return av && av->SetRenderNotify(view, RenderNotifyRegistration{});
}

void MeetingRoom::MeetingVideoShare::CloseVideoView(VideoView& view) {
    KX_TRACE("MeetingVideoShare::CloseVideoView:[%d,%d],render:%d.\n",
             static_cast<int>(view.UserID), view.MediaID, static_cast<int>(view.RenderID));
    AVShareComponent* av = container_.GetAVShareComponent();
    if (!av) {
        return;
    }
    // Teardown mirrors OpenVideoView: pause the view (the second argument is true for remote
    // views), then stop sending the local source or set remote reception to 0, and destroy the
    // view last.
    const bool local = IsLocal(view);
    av->PauseVideo(&view, !local);
    if (local) {
        av->SetSourceSend(kx::kMediaTypeVideo, view.MediaID, false);
    } else {
        av->RecvVideo(&view, 0);
    }
    av->DestroyVideoView(&view, 0);
}

bool MeetingRoom::MeetingVideoShare::UpdateVideoView(VideoView& view, const ViewRect& rect) {
    KX_TRACE("MeetingVideoShare::UpdateVideoView:[%d,%d],[%d,%d,%d,%d].\n",
             static_cast<int>(view.UserID), view.MediaID, rect.left, rect.top, rect.right,
             rect.bottom);
    AVShareComponent* av = container_.GetAVShareComponent();
    return av && av->SetVideoViewPos(&view, rect);
}

bool MeetingRoom::MeetingVideoShare::ShowVideoView(VideoView& view, bool show) {
    KX_TRACE("MeetingVideoShare::ShowVideoView:[%d,%d],%d.\n", static_cast<int>(view.UserID),
             view.MediaID, show ? 1 : 0);
    AVShareComponent* av = container_.GetAVShareComponent();
    return av && av->ShowVideoView(&view, show);
}

bool MeetingRoom::MeetingVideoShare::SetVideoDisplayMode(VideoView& view, int32_t mode) {
    KX_TRACE("MeetingVideoShare::SetVideoDisplayMode:[%d,%d],%d.\n", static_cast<int>(view.UserID),
             view.MediaID, mode);
    AVShareComponent* av = container_.GetAVShareComponent();
    return av && av->SetVideoDisplayMode(&view, mode);
}

bool MeetingRoom::MeetingVideoShare::IsLocal(const VideoView& view) {
    // User id 0 in a view means the local user, as does the local user's real id, so either one
    // opens a local camera view.
    return view.UserID == 0 || view.UserID == LocalUserId(container_);
}

void MeetingRoom::MeetingVideoShare::OnVideoDeviceChange(
    const std::vector<LocalVideoInfo::Container>& added,
    const std::vector<LocalVideoInfo::Container>& removed) {
    // Camera ids are narrowed to uint8_t, keeping the low byte (id 258 becomes channel 2); added
    // cameras carry their name, removed ones only their id.
    std::vector<VideoChannel> appeared;
    for (const auto& camera : added) {
        VideoChannel channel;
        channel.ID = static_cast<uint8_t>(camera.id);
        channel.Name = camera.info.name;
        appeared.push_back(std::move(channel));
    }
    std::vector<uint8_t> gone;
    for (const auto& camera : removed) {
        gone.push_back(static_cast<uint8_t>(camera.id));
    }
    OnLocalCamerasChanged(appeared, gone);
}

void MeetingRoom::MeetingVideoShare::BroadUserVideo(uint32_t userId, uint8_t channelId,
                                                    bool broadcast) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVideoShare::BroadUserVideo");
    VideoChannel channel;
    channel.ID = channelId;
    // State 2 asks for broadcast and 1 for an application, the same states OnUserVideoChanged
    // reports; the change goes through the room's SetRoomUserVideoShareState.
    channel.State = broadcast ? 2 : 1;
    room_.SetRoomUserVideoShareState(userId, channel);
}

void MeetingRoom::MeetingVideoShare::StopBroadUserVideo(uint32_t userId, uint8_t channelId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVideoShare::StopBroadUserVideo");
    VideoChannel channel;
    channel.ID = channelId;
    // State 0 is the stopped state in the same scheme.
    channel.State = 0;
    room_.SetRoomUserVideoShareState(userId, channel);
}

void MeetingRoom::MeetingVideoShare::QueryVideoParam(uint32_t srcUserId, uint32_t dstUserId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVideoShare::QueryVideoParam");
    // Relayed from srcUserId to dstUserId; the reply comes back through OnTransparentData as a
    // settings message.
    SendMeetingRequest(container_, Relay::WriteQuery, srcUserId, dstUserId, Relay::QueryVideoParam);
}

void MeetingRoom::MeetingVideoShare::SendVideoParam(uint32_t srcUserId, uint32_t dstUserId,
                                                    const RemoteVideoParam& param) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVideoShare::SendVideoParam");
    SendMeetingRequest(container_, Relay::WriteVideoParams, srcUserId, dstUserId, param);
}

void MeetingRoom::MeetingVideoShare::SetVideoParam(uint32_t srcUserId, uint32_t dstUserId,
                                                   const RemoteConfigVideoParam& param) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVideoShare::SetVideoParam");
    // Asks dstUserId to apply the settings; on that side it arrives as the set message and reaches
    // the OnSetVideoParam observers.
    SendMeetingRequest(container_, Relay::WriteSetVideoParam, srcUserId, dstUserId, param);
}

bool MeetingRoom::MeetingVideoShare::SetVideoOSDParam(const VideoOSDParam& /*param*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVideoShare::SetVideoOSDParam");
    return false;  // the on-screen display belongs to the AV share component
}

bool MeetingRoom::MeetingVideoShare::QueryOperateBroadcastVideoPolling() {
    KX_TRACE("%s()\n",
             "meetingcore::MeetingRoom::MeetingVideoShare::QueryOperateBroadcastVideoPolling");
    return false;  // the meeting's local video polling object answers this
}

void MeetingRoom::MeetingVideoShare::QueryVideoPollingList() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVideoShare::QueryVideoPollingList");
    // The list arrives later through OnVideoPollingList.
    SendMeetingRequest(container_, MeetingServerWriter::WriteQueryRoomData,
                       MeetingServerWriter::RoomDataQuery::VideoPolling);
}

void MeetingRoom::MeetingVideoShare::OperateVideoPolling(const VideoPollingParam& param) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVideoShare::OperateVideoPolling");
    SendMeetingRequest(container_, MeetingServerWriter::WriteVideoPolling, param);
}

void MeetingRoom::MeetingVideoShare::OnUserVideoChanged(uint32_t userId,
                                                        const std::vector<VideoChannel>& channels) {
    // Each channel is reported separately, and unknown states are skipped: three channels with
    // states 2, 5 and 0 give one broadcast and one stopped notification.
    for (const VideoChannel& channel : channels) {
        switch (channel.State) {
            case 2:
                NotifyAll(&IMeetingVideoShareNotify::OnUserVideoBroadcast, userId, channel.ID);
                break;
            case 0:
                NotifyAll(&IMeetingVideoShareNotify::OnUserVideoStopped, userId, channel.ID);
                break;
            case 1:
                NotifyAll(&IMeetingVideoShareNotify::OnUserApplyVideo, userId, channel.ID);
                break;
            default:
                break;
        }
    }
}

void MeetingRoom::MeetingVideoShare::OnUserVideoClosed(uint32_t userId,
                                                       const std::vector<VideoChannel>& channels) {
    // The user manager is optional: without it the channels are not marked closed, but observers
    // still hear of them.
    IUserManager* users = container_.GetUserManager();
    for (const VideoChannel& channel : channels) {
        if (users) {
            users->SetVideoChannelState(userId, channel.ID, 0);
        }
        // A broadcast channel reports stopped and keeps its recvMark. A non-broadcast channel that
        // was being received has its mark cleared and reports that reception ended. A channel with
        // neither reports nothing.
        if (channel.State == 2) {
            NotifyAll(&IMeetingVideoShareNotify::OnUserVideoStopped, userId, channel.ID);
        } else if (channel.recvMark != 0) {
            if (users) {
                users->SetVideoChannelRecvMark(userId, channel.ID, 0);
            }
            NotifyAll(&IMeetingVideoShareNotify::OnUserVideoRecvStopped, userId, channel.ID);
        }
    }
}

void MeetingRoom::MeetingVideoShare::OnOperateRights(int32_t result,
                                                     const OperateRightsData& data) {
    NotifyAll(&IMeetingVideoShareNotify::OnOperateRights, result, data);
}

void MeetingRoom::MeetingVideoShare::OnVideoPollingState(const VideoPollingState& state) {
    // The second argument is always 1 here.
    NotifyAll(&IMeetingVideoShareNotify::OnVideoPollingState, state, 1);
}

void MeetingRoom::MeetingVideoShare::OnVideoPollingList(const std::vector<VideoPollingParam>& list,
                                                        bool /*complete*/) {
    // The count passed is list.size(), and the last argument is 1 whatever complete was.
    NotifyAll(&IMeetingVideoShareNotify::OnVideoPollingList, list,
              static_cast<int32_t>(list.size()), 1);
}

void MeetingRoom::MeetingVideoShare::OnLocalCamerasChanged(
    const std::vector<VideoChannel>& appeared, const std::vector<uint8_t>& gone) {
    // Works on a copy of the local user's record. Nothing changes when the user manager is
    // missing, the copy fails, the user is a terminal or the user lacks VideoCanBeBroadcasted.
    IUserManager* users = container_.GetUserManager();
    RoomUserInfo local;
    if (!users || !users->CopyUser(users->GetLocalUserID(), local) || local.IsTerminal() ||
        !RoomActionRequests::UserMay(container_, u"VideoCanBeBroadcasted", local.UserID)) {
        return;
    }
    std::vector<VideoChannel> added;
    // New cameras enter as closed channels with operation 1 and no receive mark; an id already in
    // the record is overwritten.
    for (VideoChannel channel : appeared) {
        channel.Operation = 1;
        channel.State = 0;
        channel.recvMark = 0;
        local.Video[channel.ID] = channel;
        added.push_back(channel);
    }
    std::vector<VideoChannel> removed;
    // Ids not in the record are skipped. Example: appeared {3} and gone {1, 5} with only channel 1
    // stored give added {3} and removed {1}. An id in both lists is added and then removed again,
    // so it appears in both announcements.
    for (uint8_t id : gone) {
        auto it = local.Video.find(id);
        if (it == local.Video.end()) {
            continue;
        }
        removed.push_back(it->second);
        local.Video.erase(it);
    }
    // Close the vanished channels while the record still has them, then store the new list.
    OnUserVideoClosed(local.UserID, removed);
    // One UpdateUser writes both the additions and the removals back under the local user's id.
    users->UpdateUser(local.UserID, local);
    if (!added.empty()) {
        // Additions and removals reach the room in separate SetUserAVInfo calls, each with a null
        // first list and -1 as the last argument.
        room_.SetUserAVInfo(local.UserID, nullptr, &added, -1);
    }
    if (!removed.empty()) {
        for (VideoChannel& channel : removed) {
            // Operation 3 is set only now, after OnUserVideoClosed has seen the channels as they
            // were stored.
            channel.Operation = 3;
        }
        room_.SetUserAVInfo(local.UserID, nullptr, &removed, -1);
    }
    NotifyAll(&IMeetingVideoShareNotify::OnLocalCamerasChanged);
}

RemoteVideoParam MeetingRoom::MeetingVideoShare::LocalVideoParam() {
    // Limits, inputs and live device settings come from the AV share component; without one the
    // local cameras are described by their names and stored settings.
    RemoteVideoParam param;
    // Returns an empty description when the local user cannot be copied; without a config, each
    // device keeps a default-constructed Config.
    IUserManager* users = container_.GetUserManager();
    IMeetingConfig* config = container_.GetMeetingConfig();
    RoomUserInfo local;
    if (!users || !users->CopyUser(users->GetLocalUserID(), local)) {
        return param;
    }
    // One device per local video channel, in the container's iteration order, named by the
    // channel's Name.
    for (const auto& [id, channel] : local.Video) {
        RemoteVideoDevice device;
        device.CapDevice = channel.Name;
        if (config) {
            config->CopyVideoConfig(id, device.Config);
        }
        param.Devices.push_back(std::move(device));
    }
    return param;
}

void MeetingRoom::MeetingVideoShare::OnTransparentData(int32_t msgId, uint32_t srcUserId,
                                                       uint32_t dstUserId,
                                                       const std::shared_ptr<SessionMsg>& msg) {
    // The relay chooses the callback by message: a query is answered by SendVideoParam from the
    // local user to the asker with LocalVideoParam(), received settings go to the
    // OnRemoteVideoParam observers, and a set request goes to the OnSetVideoParam observers.
    settingsRelay_.Handle(
        container_, msgId, srcUserId, dstUserId, msg,
        [&](uint32_t local, uint32_t asker) { SendVideoParam(local, asker, LocalVideoParam()); },
        [&](uint32_t source, const auto& settings) {
            NotifyAll(&IMeetingVideoShareNotify::OnRemoteVideoParam, source, settings);
        },
        [&](uint32_t source, const auto& settings) {
            NotifyAll(&IMeetingVideoShareNotify::OnSetVideoParam, source, settings);
        });
}

}  // namespace meetingcore
