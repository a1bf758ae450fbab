#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "av/ILocalAVDevice.h"
#include "protocol/RelayedMessages.h"
#include "room/IMeetingAudioShareAction.h"
#include "room/IMeetingStateAction.h"
#include "room/MeetingRoom.h"
#include "room/RemoteSettingsRelay.h"
#include "session/SessionMsg.h"

namespace meetingcore {

class MeetingDataContainer;

// What applying an audio state asks of the meeting's AV share component. The call itself is
// skipped while the meeting has no such component; the decision stands either way.
struct AudioStep {
    enum Kind : uint8_t {
        Blocked,         // the local user is in a private talk: nothing changes
        LocalSendOn,     // switch sending of the local audio on
        LocalSendOff,    // switch it off
        LocalUnchanged,  // state 1 of the local user
        Receive,         // RecvAudio(user, record, state, audio id, flag)
    };
    Kind kind = Blocked;
    uint8_t state = 0;
    uint8_t flag = 0;
    friend bool operator==(const AudioStep&, const AudioStep&) = default;
};

// Decides whose audio is received or sent, relays audio settings between participants and
// keeps the users who asked for the local audio settings.
class MeetingRoom::MeetingAudioShare final : public ActionBase<IMeetingAudioShareAction>,
                                             public IAudioDeviceChangeNotify {
public:
    MeetingAudioShare(MeetingDataContainer& container, IMeetingStateAction& room);

    void BroadUserAudio(uint32_t userId, bool broadcast) override;
    void StopBroadUserAudio(uint32_t userId) override;
    void QueryUserAudioParam(uint32_t srcUserId, uint32_t dstUserId) override;
    void SendAudioParam(uint32_t srcUserId, uint32_t dstUserId,
                        const RemoteAudioParam& param) override;
    void SetAudioParam(uint32_t srcUserId, uint32_t dstUserId, const AudioParam& param) override;

    // --- Called by the room ---

    // A user's audio state changed (6609 bit 0x40), a user entered with audio state 2 (taking
    // its audio) or left with its audio on (state 0, dropping it). Goes through the translation
    // path for another user while the room has translation on, then tells the observers.
    // Answers what the AV share component is asked (the last step for the translation path).
    AudioStep OnUserAudioState(const RoomUserInfo& user, uint8_t state);
    // Decides again which received users are heard (language changed, 6640).
    void OnUpdateReceiveAudio();
    // A user left: it no longer gets the local audio settings pushed.
    void RemoveRequester(uint32_t userId) { settingsRelay_.RemoveRequester(userId); }
    // Relayed 6718 (query), 6719 (settings of a user), 6735 (set the local settings).
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const std::shared_ptr<SessionMsg>& msg);
    // The local audio devices changed: observers, then the settings go to every requester.
    void OnLocalAudioDevicesChanged();
    // The AV share component's audio-device notification (on the meeting's pump).
    void OnAudioDeviceChange(const std::vector<WBASELIB::WString>& captureAdded,
                             const std::vector<WBASELIB::WString>& captureRemoved,
                             const std::vector<WBASELIB::WString>& playAdded,
                             const std::vector<WBASELIB::WString>& playRemoved) override;

    // Applies an audio state to the media engine (see AudioStep).
    AudioStep ApplyAudioState(const RoomUserInfo& user, uint8_t state, uint8_t flag);
    std::vector<uint32_t> Requesters() const { return settingsRelay_.Requesters(); }

private:
    AudioStep OnHandleTranslateAudio(const RoomUserInfo& user, uint8_t state);
    AudioStep PauseTranslateAudio(uint32_t userId, uint8_t audioId, bool pause);
    // Carries the step out at the AV share component, when the meeting has one.
    void RunAudioStep(const AudioStep& step, const RoomUserInfo& user);
    bool TranslationOn();
    RemoteAudioParam LocalAudioParam();

    MeetingDataContainer& container_;
    IMeetingStateAction& room_;
    RemoteSettingsRelay<RelayedMessages::AudioDevicesMsg, RelayedMessages::SetAudioParamMsg>
        settingsRelay_;
};

}  // namespace meetingcore
