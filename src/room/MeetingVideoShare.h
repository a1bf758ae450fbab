#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "av/ILocalAVDevice.h"
#include "protocol/RelayedMessages.h"
#include "room/IMeetingStateAction.h"
#include "room/IMeetingVideoShareAction.h"
#include "room/MeetingRoom.h"
#include "room/RemoteSettingsRelay.h"
#include "session/SessionMsg.h"

namespace meetingcore {

class MeetingDataContainer;

// Video views, the broadcast state of the participants' cameras, remote video settings and
// video polling. Keeps the users who asked for the local video settings.
class MeetingRoom::MeetingVideoShare final : public ActionBase<IMeetingVideoShareAction>,
                                             public IVideoDeviceChangeNotify {
public:
    MeetingVideoShare(MeetingDataContainer& container, IMeetingStateAction& room);

    bool OpenVideoView(VideoView& view, intptr_t window) override;
    bool SetVideoNotify(VideoView& view, bool on) override;
    void CloseVideoView(VideoView& view) override;
    bool UpdateVideoView(VideoView& view, const ViewRect& rect) override;
    bool ShowVideoView(VideoView& view, bool show) override;
    bool SetVideoDisplayMode(VideoView& view, int32_t mode) override;
    void BroadUserVideo(uint32_t userId, uint8_t channelId, bool broadcast) override;
    void StopBroadUserVideo(uint32_t userId, uint8_t channelId) override;
    void QueryVideoParam(uint32_t srcUserId, uint32_t dstUserId) override;
    void SendVideoParam(uint32_t srcUserId, uint32_t dstUserId,
                        const RemoteVideoParam& param) override;
    void SetVideoParam(uint32_t srcUserId, uint32_t dstUserId,
                       const RemoteConfigVideoParam& param) override;
    bool SetVideoOSDParam(const VideoOSDParam& param) override;
    bool QueryOperateBroadcastVideoPolling() override;
    void QueryVideoPollingList() override;
    void OperateVideoPolling(const VideoPollingParam& param) override;

    // --- Called by the room ---

    // A user's video channels changed state (6609 bit 0x80, a user entering with open
    // channels): state 2 broadcast, 0 stopped, 1 applying, per channel.
    void OnUserVideoChanged(uint32_t userId, const std::vector<VideoChannel>& channels);
    // The channels are gone (a user left, 6608 delete): each is marked closed in the user
    // manager; a broadcast one reports stopped, a received one reports its reception ended.
    // Pass the channels as they were before closing.
    void OnUserVideoClosed(uint32_t userId, const std::vector<VideoChannel>& channels);
    // 6630 with right type 2.
    void OnOperateRights(int32_t result, const OperateRightsData& data);
    // 6633.
    void OnVideoPollingState(const VideoPollingState& state);
    // 6634 under key 2.
    void OnVideoPollingList(const std::vector<VideoPollingParam>& list, bool complete);
    // The local cameras changed (from the AV share component's device notification): a camera
    // that appeared becomes a closed channel of the local user announced with operation 1, one
    // that disappeared is closed, announced with operation 3 and removed; then the observers
    // hear of it. Only for a local user that is not a terminal and may broadcast video. Runs on
    // the meeting's message thread: it rewrites the local user's record, which 6609 also writes,
    // so the component's device notification is posted there rather than called directly.
    void OnLocalCamerasChanged(const std::vector<VideoChannel>& appeared,
                               const std::vector<uint8_t>& gone);
    // The AV share component's camera notification (on the meeting's pump).
    void OnVideoDeviceChange(const std::vector<LocalVideoInfo::Container>& added,
                             const std::vector<LocalVideoInfo::Container>& removed) override;
    // A user left: it no longer gets the local video settings pushed.
    void RemoveRequester(uint32_t userId) { settingsRelay_.RemoveRequester(userId); }
    // Relayed 6737 (query), 6720 (settings of a user), 6705 (set the local settings).
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const std::shared_ptr<SessionMsg>& msg);

    std::vector<uint32_t> Requesters() const { return settingsRelay_.Requesters(); }

private:
    RemoteVideoParam LocalVideoParam();
    bool IsLocal(const VideoView& view);

    MeetingDataContainer& container_;
    IMeetingStateAction& room_;
    RemoteSettingsRelay<RelayedMessages::VideoParamsMsg, RelayedMessages::SetVideoParamMsg>
        settingsRelay_;
};

}  // namespace meetingcore
