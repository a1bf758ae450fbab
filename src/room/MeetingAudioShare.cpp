/*
 * Turns room audio-state changes into steps for the AV share component, relays audio settings
 * between participants and pushes the local settings to users who asked for them. OnUserAudioState
 * chooses the path: another user's change while multi-language is on goes through
 * OnHandleTranslateAudio, anything else straight to ApplyAudioState, and both end in RunAudioStep.
 * The translation path then decides hearing again through OnUpdateReceiveAudio, which pauses or
 * resumes received users with PauseTranslateAudio. Settings messages go through settingsRelay_,
 * which also keeps the requesters that OnLocalAudioDevicesChanged sends to.
 */
#include "room/MeetingAudioShare.h"

#include "av/AVShareComponent.h"
#include "base/Trace.h"
#include "protocol/RelayedMessages.h"
#include "model/PermissionNameTable.h"
#include "room/RoomActionRequests.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

namespace {

namespace Relay = RelayedMessages;
using RoomActionRequests::LocalUserId;

constexpr const char* kClass = "meetingcore::MeetingRoom::MeetingAudioShare";
// Terminal type checked in OnLocalAudioDevicesChanged: such a terminal announces no device change.
constexpr int32_t kTerminalRecorder = 16;

}  // namespace

// The relay is set up with the query, settings and set message ids, plus the permission name
// ConfigOthersAudio.
MeetingRoom::MeetingAudioShare::MeetingAudioShare(MeetingDataContainer& container,
                                                  IMeetingStateAction& room)
    : container_(container),
      room_(room),
      settingsRelay_({RelayedMessages::QueryAudioParam, RelayedMessages::AudioDevices,
                      RelayedMessages::SetAudioParam, u"ConfigOthersAudio"},
                     kClass) {}

void MeetingRoom::MeetingAudioShare::BroadUserAudio(uint32_t userId, bool broadcast) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAudioShare::BroadUserAudio");
    // Broadcasting maps to share state 2, anything else to 1; the middle argument is always 0
    // here.
    room_.SetRoomUserAudioShareState(userId, 0, broadcast ? 2 : 1);
}

void MeetingRoom::MeetingAudioShare::StopBroadUserAudio(uint32_t userId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAudioShare::StopBroadUserAudio");
    room_.SetRoomUserAudioShareState(userId, 0, 0);
}

void MeetingRoom::MeetingAudioShare::QueryUserAudioParam(uint32_t srcUserId, uint32_t dstUserId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAudioShare::QueryUserAudioParam");
    // The query carries only the message id it asks about; the answer comes back as settings
    // through OnTransparentData.
    SendMeetingRequest(container_, Relay::WriteQuery, srcUserId, dstUserId, Relay::QueryAudioParam);
}

void MeetingRoom::MeetingAudioShare::SendAudioParam(uint32_t srcUserId, uint32_t dstUserId,
                                                    const RemoteAudioParam& param) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAudioShare::SendAudioParam");
    SendMeetingRequest(container_, Relay::WriteAudioDevices, srcUserId, dstUserId, param);
}

void MeetingRoom::MeetingAudioShare::SetAudioParam(uint32_t srcUserId, uint32_t dstUserId,
                                                   const AudioParam& param) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAudioShare::SetAudioParam");
    SendMeetingRequest(container_, Relay::WriteSetAudioParam, srcUserId, dstUserId, param);
}

AudioStep MeetingRoom::MeetingAudioShare::OnUserAudioState(const RoomUserInfo& user,
                                                           uint8_t state) {
    const uint32_t local = LocalUserId(container_);
    // A user id of 0 counts as the local user, so only a nonzero, non-local id can take the
    // translation path.
    const bool other = user.UserID != 0 && user.UserID != local;
    const AudioStep step = other && TranslationOn() ? OnHandleTranslateAudio(user, state)
                                                    : ApplyAudioState(user, state, 1);
    // Observers hear the state whatever the step was, even when it came back Blocked or no AV
    // share component exists.
    switch (state) {
        case 2:
            NotifyAll(&IMeetingAudioShareNotify::OnUserAudioBroadcast, user.UserID);
            break;
        case 0:
            NotifyAll(&IMeetingAudioShareNotify::OnUserAudioStopped, user.UserID);
            break;
        case 1:
            NotifyAll(&IMeetingAudioShareNotify::OnUserApplySpeak, user.UserID);
            break;
        default:
            break;
    }
    return step;
}

AudioStep MeetingRoom::MeetingAudioShare::ApplyAudioState(const RoomUserInfo& user, uint8_t state,
                                                          uint8_t flag) {
    IUserManager* users = container_.GetUserManager();
    // Without a user manager nothing can be decided: Blocked, with state and flag returned
    // unchanged.
    if (!users) {
        return {AudioStep::Blocked, state, flag};
    }
    // A private talk owns the local user's audio: nothing else is sent or received meanwhile.
    if (const RoomUserInfo* local = users->GetLocalUser(); local && local->PrivateTalk.State == 2) {
        return {AudioStep::Blocked, state, flag};
    }
    // Any other user defaults to Receive; for the local user state 2 turns sending on, 0 turns it
    // off and any other state, such as 1, becomes LocalUnchanged, which RunAudioStep ignores.
    AudioStep step{AudioStep::Receive, state, flag};
    if (user.UserID == 0 || user.UserID == users->GetLocalUserID()) {
        switch (state) {
            case 2:
                step.kind = AudioStep::LocalSendOn;
                break;
            case 0:
                step.kind = AudioStep::LocalSendOff;
                break;
            default:
                step.kind = AudioStep::LocalUnchanged;
                break;
        }
    }
    RunAudioStep(step, user);
    return step;
}

void MeetingRoom::MeetingAudioShare::RunAudioStep(const AudioStep& step, const RoomUserInfo& user) {
    AVShareComponent* av = container_.GetAVShareComponent();
    if (!av) {
        return;
    }
    switch (step.kind) {
        case AudioStep::LocalSendOn:
        case AudioStep::LocalSendOff:
            // The local microphone is the processor's audio source 0.
            av->SetSourceSend(kx::kMediaTypeAudio, 0, step.kind == AudioStep::LocalSendOn);
            break;
        case AudioStep::Receive:
            // The flag comes from the step: 1 on the room's paths, 0 when PauseTranslateAudio
            // pauses or resumes.
            av->RecvAudio(user.UserID, &user, step.state, user.Audio.ID, step.flag);
            break;
        default:
            break;
    }
}

AudioStep MeetingRoom::MeetingAudioShare::OnHandleTranslateAudio(const RoomUserInfo& user,
                                                                 uint8_t state) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAudioShare::OnHandleTranslateAudio");
    IUserManager* users = container_.GetUserManager();
    ITranslateEngine* engine = container_.GetTranslateEngine();
    // A copy, so the new state can be written into it without touching the caller's record.
    RoomUserInfo record = user;
    record.Audio.State = state;
    // States other than 2 and 0 apply nothing and answer LocalUnchanged; for state 1 the engine
    // still sees the record and hearing is still decided again.
    AudioStep step{AudioStep::LocalUnchanged, state, 1};
    if (state == 2) {
        if (users) {
            // The stored audio state is set to 2 before the audio is applied.
            users->SetAudioState(user.UserID, 2);
        }
        step = ApplyAudioState(record, 2, 1);
    } else if (state == 0) {
        // A user who stops speaking is no longer received, paused or not.
        step = ApplyAudioState(record, 0, 1);
    }
    if (engine) {
        engine->HandleUser(record);
    }
    // Hearing is decided again after every change on the translation path.
    OnUpdateReceiveAudio();
    return step;
}

void MeetingRoom::MeetingAudioShare::OnUpdateReceiveAudio() {
    IUserManager* users = container_.GetUserManager();
    TranslateEngine* engine = container_.GetTranslate();
    if (!users || !engine || !TranslationOn()) {
        return;
    }
    RoomUserInfo local;
    // Needs the local user's own record; without one nothing is paused or resumed.
    if (users->GetLocalUserID() == 0 || !users->CopyUser(users->GetLocalUserID(), local)) {
        return;
    }
    const TranslateReceiveMap receive = engine->GetReceiveMap();
    const std::map<uint32_t, bool> hear =
        engine->DecideHearing(local, [users](uint32_t id) { return users->FindAnyUser(id); });
    for (const auto& [userId, heard] : hear) {
        auto entry = receive.find(userId);
        // Acts only on a mismatch: a heard user that is paused is resumed, an unheard one not yet
        // paused is paused. Example: heard true, paused true gives pause false, so state 2. Users
        // missing from the receive map are skipped.
        if (entry != receive.end() && entry->second.paused == heard) {
            PauseTranslateAudio(userId, entry->second.audioID, !heard);
        }
    }
}

AudioStep MeetingRoom::MeetingAudioShare::PauseTranslateAudio(uint32_t userId, uint8_t audioId,
                                                              bool pause) {
    KX_TRACE("%s user:%d, audio:%d, pause:%d.\n",
             "meetingcore::MeetingRoom::MeetingAudioShare::PauseTranslateAudio",
             static_cast<int>(userId), audioId, pause ? 1 : 0);
    RoomUserInfo record;
    IUserManager* users = container_.GetUserManager();
    // An unknown user still gets a minimal record holding just its id and the given audio id.
    if (!users || !users->CopyUser(userId, record)) {
        record.UserID = userId;
        record.Audio.ID = audioId;
    }
    // Pausing maps to state 0 and resuming to 2, with flag 0; the engine's paused mark is set even
    // when the step comes back Blocked.
    const AudioStep step = ApplyAudioState(record, pause ? 0 : 2, 0);
    if (ITranslateEngine* engine = container_.GetTranslateEngine()) {
        engine->SetPaused(userId, pause);
    }
    return step;
}

bool MeetingRoom::MeetingAudioShare::TranslationOn() {
    IMeetingConfig* config = container_.GetMeetingConfig();
    return config && config->CopyRoomInfo().EnableMultiLanguage != 0;
}

RemoteAudioParam MeetingRoom::MeetingAudioShare::LocalAudioParam() {
    // The device lists come from the AV share component; without one only the stored settings
    // are known.
    RemoteAudioParam param;
    // The device lists stay at their defaults; only the stored settings are filled in.
    if (IMeetingConfig* config = container_.GetMeetingConfig()) {
        param.Param = config->CopyAudioParam();
    }
    return param;
}

void MeetingRoom::MeetingAudioShare::OnTransparentData(int32_t msgId, uint32_t srcUserId,
                                                       uint32_t dstUserId,
                                                       const std::shared_ptr<SessionMsg>& msg) {
    // The first callback answers an asker with the local settings; the second and third pass a
    // source's settings to observers, as its remote settings or as a request to set the local
    // ones.
    settingsRelay_.Handle(
        container_, msgId, srcUserId, dstUserId, msg,
        [&](uint32_t local, uint32_t asker) { SendAudioParam(local, asker, LocalAudioParam()); },
        [&](uint32_t source, const auto& settings) {
            NotifyAll(&IMeetingAudioShareNotify::OnRemoteAudioParam, source, settings);
        },
        [&](uint32_t source, const auto& settings) {
            NotifyAll(&IMeetingAudioShareNotify::OnSetAudioParam, source, settings);
        });
}

void MeetingRoom::MeetingAudioShare::OnAudioDeviceChange(
    const std::vector<WBASELIB::WString>& /*captureAdded*/,
    const std::vector<WBASELIB::WString>& /*captureRemoved*/,
    const std::vector<WBASELIB::WString>& /*playAdded*/,
    const std::vector<WBASELIB::WString>& /*playRemoved*/) {
    // Which devices changed is not used: any change resends the full local settings.
    OnLocalAudioDevicesChanged();
}

void MeetingRoom::MeetingAudioShare::OnLocalAudioDevicesChanged() {
    IUserManager* users = container_.GetUserManager();
    if (!users) {
        return;
    }
    const uint32_t local = users->GetLocalUserID();
    // Nothing is announced when the terminal check for id 0 reports the recorder type, or the
    // local user lacks the AudioCanBeBroadcasted permission.
    if (users->IsTerminalOfType(0, kTerminalRecorder) ||
        !RoomActionRequests::UserMay(container_, u"AudioCanBeBroadcasted", local)) {
        return;
    }
    NotifyAll(&IMeetingAudioShareNotify::OnLocalAudioDevicesChanged);
    // Built once and the same settings go to every requester.
    const RemoteAudioParam param = LocalAudioParam();
    for (uint32_t requester : settingsRelay_.Requesters()) {
        SendAudioParam(local, requester, param);
    }
}

}  // namespace meetingcore
