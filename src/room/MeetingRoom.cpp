/*
 * MeetingRoom ties a meeting's session to its actions. InitMeetingRoom builds the actions, keeps
 * them alive in owned_ and reaches them through raw pointer fields, then installs the meeting
 * processor's callback and the AV share component's sinks. Session events come in through
 * OnSessionEvent, and OnMeetingServerMessage switches on the command number. Room handlers update
 * the user manager and the config in the container and notify observers; other commands are
 * forwarded to actions through RouteToAction and RouteTransparentData. Outgoing requests go
 * through SendMeetingRequest with MeetingServerWriter writers. LogoutMeeting and ExitMeeting undo
 * the hooks, and DeleteActions nulls the raw pointers before it releases their owners.
 */
#include "room/MeetingRoom.h"

#include <utility>

#include "av/AVEnvComponent.h"
#include "av/AVShareComponent.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "kx/SessionTypes.h"
#include "protocol/MeetingServerMessages.h"
#include "protocol/MeetingServerWriter.h"
#include "room/GroupMeeting.h"
#include "records/LayoutCodes.h"
#include "room/LockMeetingRoom.h"
#include "room/MeetingAVMixConfig.h"
#include "room/MeetingAppShare.h"
#include "room/MeetingAudioShare.h"
#include "room/MeetingControl.h"
#include "room/MeetingFile.h"
#include "room/MeetingLive.h"
#include "room/MeetingManualRollCall.h"
#include "room/MeetingMediaShare.h"
#include "room/MeetingMessage.h"
#include "room/MeetingPTZCameraControl.h"
#include "room/MeetingRecorder.h"
#include "room/MeetingRolePermission.h"
#include "room/MeetingRollCall.h"
#include "room/MeetingSubtitleControl.h"
#include "room/MeetingUserControl.h"
#include "room/MeetingVideoShare.h"
#include "room/MeetingVoteShare.h"
#include "room/MeetingWaterMark.h"
#include "room/MeetingWhiteBoardShare.h"
#include "share/IFileShareComponent.h"
#include "room/ProductFunctionsReceiver.h"
#include "room/SendMeetingRequest.h"
#include "room/TerminalInvite.h"
#include "room/TranslateReceiver.h"
#include "model/VideoChannelUtil.h"
#include "room/VirtualVideoDevice.h"
#include "session/ServerMsgProcessor.h"
#include "core/IAppComponent.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

namespace Writer = MeetingServerWriter;
namespace F = UserStateFlag;
namespace R = RoomInfoFlag;

namespace {

// The play sources and views a user is received into are this client's own: a server's copy of
// the user does not carry them, and dropping them would leak the sources and views.
void KeepReceiving(const RoomUserInfo& known, RoomUserInfo& incoming) {
    // Audio has one set of play sources for the whole user, so it is copied as a whole, while
    // video is matched channel by channel through the id.
    incoming.Audio.PlaySources = known.Audio.PlaySources;
    // The incoming record's channel set is kept as it is. Channels that only the known record has
    // are not added back, and channels new to the incoming record keep whatever RenderID they
    // arrived with.
    for (auto& [id, channel] : incoming.Video) {
        if (const auto it = known.Video.find(id); it != known.Video.end()) {
            channel.RenderID = it->second.RenderID;
        }
    }
}

// The session event kinds, as the int the processor callback passes, so that they can serve as
// case labels.
constexpr int kSessionClosed = static_cast<int>(kx::SESSION_EVENT_CLOSED);
constexpr int kSessionMessage = static_cast<int>(kx::SESSION_EVENT_DATA);

// Permission indices the room itself tests.
constexpr int kAudioCanBeBroadcasted = 2;
constexpr int kVideoCanBeBroadcasted = 12;
constexpr int kCreateWhiteboard = 30;
constexpr int kMarkWhiteboard = 31;
constexpr int kSaveWhiteboard = 33;

// The whiteboard bits an operate right of type 1 adds.
constexpr uint32_t kRightsHolderWhiteboardBits = 0x18;

// Traces a method's entry by the fully qualified name that the caller passes.
void TraceEntry(const char* name) {
    KX_TRACE("%s()\n", name);
}

// Copies, in the map's key order, of the user's channels whose State is 2. AnyVideoOpen uses the
// same test, so the two always agree.
std::vector<VideoChannel> OpenChannels(const RoomUserInfo& user) {
    std::vector<VideoChannel> open;
    for (const auto& [id, channel] : user.Video) {
        if (channel.State == 2) {
            open.push_back(channel);
        }
    }
    return open;
}

// The same test as OpenChannels, but it copies nothing and stops at the first match.
bool AnyVideoOpen(const RoomUserInfo& user) {
    for (const auto& [id, channel] : user.Video) {
        if (channel.State == 2) {
            return true;
        }
    }
    return false;
}

// Whether an entering user has anything going on that the user interface must hear about.
bool IsActive(const RoomUserInfo& user) {
    // Any one of these is enough: a data, audio or private-talk state of 2, any channel in state
    // 2, a VNCState of 2, or a media share in any state other than 0. For example, a user whose
    // only activity is a media share in state 1 counts as active.
    return user.DataState == 2 || user.Audio.State == 2 || AnyVideoOpen(user) ||
           user.AppShare.VNCState == 2 || user.MediaShare.MediaShareState != 0 ||
           user.PrivateTalk.State == 2;
}

}  // namespace

// Builds nothing, because the actions and the session callback exist only after InitMeetingRoom.
MeetingRoom::MeetingRoom(MeetingDataContainer& container) : container_(container) {}

// listening_ records that this room installed the processor's callback. A room that never listened
// leaves the callback alone.
MeetingRoom::~MeetingRoom() {
    // The meeting session's events would otherwise keep coming to a room that is gone.
    if (listening_) {
        // The processor can already be gone from the container, and then there is nothing to
        // clear.
        if (ServerMsgProcessor* processor = MeetingProcessor()) {
            processor->SetCallback(nullptr);
        }
    }
    // The actions go last, after the callback is removed, so that no session event can reach an
    // action while it is being destroyed.
    DeleteActions();
}

// Builds an action owned by a shared_ptr in owned_ and returns the raw pointer that the room keeps
// in a field. That pointer stays valid until DeleteActions resets the owner, as long as nothing
// else shares it.
template <class Action, class... Args>
Action* MeetingRoom::Create(Args&&... args) {
    auto action = std::make_shared<Action>(std::forward<Args>(args)...);
    Action* raw = action.get();
    std::function<void()> clear;
    // Only action types that have ClearNotify get a clearing function. For the others, clear stays
    // empty and LogoutMeeting skips it.
    if constexpr (requires { raw->ClearNotify(); }) {
        clear = [raw] { raw->ClearNotify(); };
    }
    // Appending keeps owned_ in creation order, which DeleteActions relies on.
    owned_.push_back({std::move(action), std::move(clear)});
    return raw;
}

// Undoes InitMeetingRoom and is fine on an empty room. InitMeetingRoom calls it first, and then
// ExitMeeting and the destructor can both call it again.
void MeetingRoom::DeleteActions() {
    // The sharing action is the AV share component's screen-picture switch: it goes first.
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        av->SetVNCDataSinkNotify(nullptr);
    }
    // The raw pointers are nulled before their owners are released, so the handlers' null checks
    // stop reaching any action from this point on.
    rolePermission_ = nullptr;
    productFunctions_ = nullptr;
    translate_ = nullptr;
    control_ = nullptr;
    userControl_ = nullptr;
    lockRoom_ = nullptr;
    subtitle_ = nullptr;
    waterMark_ = nullptr;
    rollCall_ = nullptr;
    manualRollCall_ = nullptr;
    message_ = nullptr;
    file_ = nullptr;
    whiteBoard_ = nullptr;
    mediaShare_ = nullptr;
    appShare_ = nullptr;
    voteShare_ = nullptr;
    audioShare_ = nullptr;
    videoShare_ = nullptr;
    ptzCamera_ = nullptr;
    virtualVideo_ = nullptr;
    avMixConfig_ = nullptr;
    terminalInvite_ = nullptr;
    groupMeeting_ = nullptr;
    recorder_ = nullptr;
    live_ = nullptr;
    // In creation order.
    for (OwnedAction& action : owned_) {
        // Each owner is reset in turn before the vector is cleared, so the actions are destroyed
        // first to last in creation order. If something else shares an action, reset only drops
        // the room's reference.
        action.object.reset();
    }
    owned_.clear();
}

// Can return null, and the callers in this file check for it.
ServerMsgProcessor* MeetingRoom::MeetingProcessor() {
    return container_.GetMeetingProcessor();
}

// Can return null, and the callers in this file check for it.
MeetingUserManager* MeetingRoom::Users() {
    return container_.GetMeetingUserManager();
}

// ---- Life of the room -----------------------------------------------------------------------

bool MeetingRoom::InitMeetingRoom() {
    // Starts from an empty room, so a second InitMeetingRoom replaces every action instead of
    // adding a second set beside the first.
    DeleteActions();
    // The actions, in the order of the room's action table.
    rolePermission_ = Create<MeetingRolePermission>(container_, *this);
    productFunctions_ = Create<ProductFunctionsReceiver>(container_);
    translate_ = Create<TranslateReceiver>(container_);
    control_ = Create<MeetingControl>(container_);
    userControl_ = Create<MeetingUserControl>(container_);
    lockRoom_ = Create<LockMeetingRoom>(container_, *this);
    subtitle_ = Create<MeetingSubtitleControl>(container_);
    waterMark_ = Create<MeetingWaterMark>(container_);
    rollCall_ = Create<MeetingRollCall>(container_);
    manualRollCall_ = Create<MeetingManualRollCall>(container_);
    message_ = Create<MeetingMessage>(container_);
    file_ = Create<MeetingFile>(container_);
    whiteBoard_ =
        Create<MeetingWhiteBoardShare>(container_, [this] { ApplyWhiteboardRights(); });
    mediaShare_ = Create<MeetingMediaShare>(container_);
    appShare_ = Create<MeetingAppShare>(container_, *this);
    voteShare_ = Create<MeetingVoteShare>(container_);
    audioShare_ = Create<MeetingAudioShare>(container_, *this);
    videoShare_ = Create<MeetingVideoShare>(container_, *this);
    ptzCamera_ = Create<MeetingPTZCameraControl>(container_);
    virtualVideo_ = Create<VirtualVideoDevice>(container_);
    avMixConfig_ = Create<MeetingAVMixConfig>(container_);
    terminalInvite_ = Create<TerminalInvite>(container_);
    groupMeeting_ = Create<GroupMeeting>(container_);
    recorder_ = Create<MeetingRecorder>(container_, *this);
    live_ = Create<MeetingLive>(container_, *this);

    // The callback is installed after every action exists, since the first session message may be
    // routed to any of them.
    ListenToMeetingSession();
    // Runs after listening starts and only changes the stored room config, never the session.
    DeriveLayoutCodes();
    // The whiteboard, media-volume and default-camera sinks join here as those parts of the
    // component are built.
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        // The audio and video share actions take device-change notices, and the app share action
        // takes the screen-share data. LogoutMeeting and ExitMeeting undo these registrations.
        av->SetAudioDeviceChangeNotify(audioShare_);
        av->SetVideoDeviceChangeNotify(videoShare_);
        av->SetVNCDataSinkNotify(appShare_);
    }
    // Always true; a missing processor, config or component only skips its own step.
    return true;
}

// Reached through the app component, and null when there is no app component.
AVEnvComponent* MeetingRoom::AVEnv() {
    IAppComponent* app = container_.GetAppComponent();
    return app ? app->GetAVEnv() : nullptr;
}

void MeetingRoom::ListenToMeetingSession() {
    if (ServerMsgProcessor* processor = MeetingProcessor()) {
        // The callback captures this, which is why the destructor clears it when listening_ is
        // set.
        processor->SetCallback([this](int type, SessionData* data) { OnSessionEvent(type, data); });
        listening_ = true;
    }
    // Tested after the callback is installed, so a session that does exist is already routed to
    // this room.
    if (!HasMeetingSession()) {
        // Lost while the start-up still held the session: its close went to the start-up, and
        // nothing will come to this room. StartMeeting tells the observers.
        KX_TRACE("MeetingRoom::ListenToMeetingSession no meeting session.\n");
    }
}

bool MeetingRoom::HasMeetingSession() {
    ServerMsgProcessor* processor = MeetingProcessor();
    // A session id of 0 counts as no session, so a processor that exists but has no session id
    // counts as none.
    return processor && processor->GetSessionId() != 0;
}

// Fills the layout codes from the broadcast video count only when they are empty, so codes already
// set are never overwritten. The config is copied, changed and written back as a whole.
void MeetingRoom::DeriveLayoutCodes() {
    IMeetingConfig* config = container_.GetMeetingConfig();
    if (!config) {
        return;
    }
    RoomConfig roomConfig = config->CopyRoomConfig();
    if (!roomConfig.LayoutCodes.empty()) {
        return;
    }
    roomConfig.LayoutCodes = LayoutCodesForBroadcastCount(roomConfig.VideoBrdCount);
    config->WriteRoomConfig(roomConfig);
}

void MeetingRoom::StartMeeting() {
    TraceEntry("meetingcore::MeetingRoom::StartMeeting");
    if (!HasMeetingSession()) {
        // Nothing could go out and nothing will come in: the meeting is over before it started.
        KX_TRACE("MeetingRoom::StartMeeting no meeting session.\n");
        NotifyAll(&IMeetingStateNotify::OnRoomSessionClosed);
        return;
    }
    // Set even when the start must wait for role data, whereas startSent_ marks that the request
    // has actually gone out.
    startRequested_ = true;
    RolePermissionEngine* permissions = container_.GetRolePermission();
    if (!permissions || !permissions->IsInitialized()) {
        return;  // the role data (6631) starts the meeting again
    }
    startSent_ = true;
    // The start request goes out before the local devices are announced with SetUserAVInfo below.
    SendMeetingRequest(container_, Writer::WriteEmpty, Writer::StartMeeting);
    MeetingUserManager* users = Users();
    if (users) {
        const uint32_t localId = users->GetLocalUserID();
        RoomUserInfo local;
        users->CopyUser(localId, local);
        // The local record is trimmed to what the local role may broadcast before it is stored and
        // announced. Without the audio permission the microphone is marked absent, and without the
        // video permission every channel is dropped.
        if (!permissions->UserHasPermission(kAudioCanBeBroadcasted, nullptr)) {
            local.Audio.present = 0;
        }
        if (!permissions->UserHasPermission(kVideoCanBeBroadcasted, nullptr)) {
            local.Video.clear();
        }
        users->UpdateUser(localId, local);

        // The devices are announced as added.
        AudioChannel audio = local.Audio;
        if (audio.Operation == 0) {
            audio.Operation = 1;
        }
        std::vector<VideoChannel> videos;
        for (const auto& [id, channel] : local.Video) {
            videos.push_back(channel);
            if (videos.back().Operation == 0) {
                videos.back().Operation = 1;
            }
        }
        // Audio is sent only when the microphone is present. The videos pointer is always sent,
        // even if the list is empty because video was not permitted.
        SetUserAVInfo(localId, local.Audio.present ? &audio : nullptr, &videos,
                      local.DefVideoDevID);
    }
    // Monitoring starts and the play soft mute is lifted only after the start request has been
    // sent, and never while the start waits for role data.
    if (AVEnvComponent* env = AVEnv()) {
        env->StartMonitorData();
    }
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        av->SetPlaySoftMute(false);
    }
    // The invite codes are asked for on each start; OnRoomData stores them when they come in.
    QueryRoomInviteCode();
    NotifyAll(&IMeetingStateNotify::OnRoomStartMeeting, 1);
}

// Only pushes the current whiteboard rights; it sends nothing and changes no stored state.
void MeetingRoom::StartMeetingCompleted() {
    TraceEntry("meetingcore::MeetingRoom::StartMeetingCompleted");
    KX_TRACE("MeetingRoom::StartMeetingCompleted meeting:%p.\n", static_cast<void*>(&container_));
    // Builds the mask from the current permissions and the operate-right holder, and sets it on
    // the whiteboard.
    ApplyWhiteboardRights();
    // A group meeting does not take over the main meeting's session: the processor has one
    // callback, the main meeting's own room holds it, and nothing here would handle the main
    // meeting's messages. The main room keeps its users current for the return from the group.
}

// Only reinstalls the session callback and keeps the actions from the earlier InitMeetingRoom.
bool MeetingRoom::RestoreMeeting() {
    TraceEntry("meetingcore::MeetingRoom::RestoreMeeting");
    ListenToMeetingSession();
    return true;
}

// Sends the close request and changes nothing locally.
void MeetingRoom::CloseMeeting(int32_t reason, const WBASELIB::WString& description) {
    TraceEntry("meetingcore::MeetingRoom::CloseMeeting");
    SendMeetingRequest(container_, Writer::WriteCloseMeeting, reason, description);
}

// Logs out but keeps the actions alive; only ExitMeeting or the destructor deletes them.
void MeetingRoom::LogoutMeeting() {
    TraceEntry("meetingcore::MeetingRoom::LogoutMeeting");
    // The start flags and the rights holder are reset so that a later StartMeeting begins from
    // scratch.
    startRequested_ = false;
    startSent_ = false;
    rightsHolder_ = 0;
    if (AVEnvComponent* env = AVEnv()) {
        env->StopMonitorData();
    }
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        // The sinks point at actions that survive logout; they are cleared so the component stops
        // calling them.
        av->LogoutMultiAVMP();
        av->SetAudioDeviceChangeNotify(nullptr);
        av->SetVideoDeviceChangeNotify(nullptr);
        av->SetVNCDataSinkNotify(nullptr);
    }
    // Observers are cleared on every action that has ClearNotify and on the room itself, while the
    // actions themselves remain.
    for (OwnedAction& action : owned_) {
        if (action.clearNotify) {
            action.clearNotify();
        }
    }
    ClearNotify();
    // Only the exceptions are cleared from the role permissions, while the product-function and
    // translate engines are released.
    if (RolePermissionEngine* permissions = container_.GetRolePermission()) {
        permissions->ClearExceptions();
    }
    if (ProductFunctionsEngine* functions = container_.GetProductFunctions()) {
        functions->Release();
    }
    if (TranslateEngine* translate = container_.GetTranslate()) {
        translate->Release();
    }
    // The leave request uses the stored room ids. The record fields are zeroed in the stored copy
    // only after the request has been handed to SendMeetingRequest.
    if (IMeetingConfig* config = container_.GetMeetingConfig()) {
        RoomInfo room = config->CopyRoomInfo();
        SendMeetingRequest(container_, Writer::WriteLeaveRoom, room.RoomUserID, room.RoomID,
                           room.RoomSrvNodeID);
        room.ServerRecordStatus = 0;
        room.ServerRecordType = 0;
        room.RecordStartTime = 0;
        config->WriteRoomInfo(room);
    }
    // Both processors are closed only after the leave request has been passed to
    // SendMeetingRequest.
    if (ServerMsgProcessor* front = container_.GetFrontProcessor()) {
        front->Closed();
    }
    if (ServerMsgProcessor* processor = MeetingProcessor()) {
        processor->Closed();
    }
}

// Unlike LogoutMeeting, this releases the AV share component and deletes the actions, and it sends
// no leave request.
void MeetingRoom::ExitMeeting() {
    TraceEntry("meetingcore::MeetingRoom::ExitMeeting");
    if (AVEnvComponent* env = AVEnv()) {
        env->StopMonitorData();
    }
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        // Its sinks are the actions deleted below.
        av->SetAudioDeviceChangeNotify(nullptr);
        av->SetVideoDeviceChangeNotify(nullptr);
        av->SetVNCDataSinkNotify(nullptr);
        // Released only after its sinks are cleared, so the component holds no pointer to an
        // action that is about to go.
        av->Release();
    }
    // Leaves the processor callback installed; only the destructor clears it.
    DeleteActions();
}

// ---- Requests -------------------------------------------------------------------------------

void MeetingRoom::SetRoomLayout(uint8_t validFullMode) {
    // Sends the stored layout with a new full-screen mode and leaves the stored layout unchanged.
    // OnRoomLayout writes the layouts that are received.
    TraceEntry("meetingcore::MeetingRoom::SetRoomLayout");
    IMeetingConfig* config = container_.GetMeetingConfig();
    MeetingUserManager* users = Users();
    if (!config || !users) {
        return;
    }
    MeetingLayoutInfo layout = config->CopyLayoutInfo();
    // A layout with no screens sends nothing, just as OnRoomLayout ignores one.
    if (layout.Screens.empty()) {
        return;
    }
    layout.ValidFullMode = validFullMode;
    // The version and the requesting local user are set on the copy that goes out.
    layout.Version = 2;
    layout.User = users->GetLocalUserID();
    SendMeetingRequest(container_, Writer::WriteRoomLayout, layout);
}

// Unlike SetRoomLayout, this updates the stored room info before sending. Each set flag copies its
// one field from room, and the other fields keep their stored values. For example, flags Lock and
// EnableSendFile change only those two fields.
void MeetingRoom::SetRoomInfoState(uint32_t flags, const RoomInfo& room) {
    TraceEntry("meetingcore::MeetingRoom::SetRoomInfoState");
    IMeetingConfig* config = container_.GetMeetingConfig();
    // Zero flags store nothing and send nothing.
    if (flags == 0 || !config) {
        return;
    }
    RoomInfo stored = config->CopyRoomInfo();
    if (flags & R::Lock)
        stored.Lock = room.Lock;
    if (flags & R::Mode)
        stored.Mode = room.Mode;
    if (flags & R::EnableChatMsgCheck)
        stored.EnableChatMsgCheck = room.EnableChatMsgCheck;
    if (flags & R::EnableSendFile)
        stored.EnableSendFile = room.EnableSendFile;
    if (flags & R::EnableKeepVideo)
        stored.EnableKeepVideo = room.EnableKeepVideo;
    if (flags & R::EnableVoiceMotivation)
        stored.EnableVoiceMotivation = room.EnableVoiceMotivation;
    if (flags & R::H323VideoMode)
        stored.H323VideoMode = room.H323VideoMode;
    if (flags & R::EnableAssistUser)
        stored.EnableAssistUser = room.EnableAssistUser;
    if (flags & R::ServerRecordStatus)
        stored.ServerRecordStatus = room.ServerRecordStatus;
    config->WriteRoomInfo(stored);
    // The caller's room is sent, not the merged copy, together with the flags that name the fields
    // it carries.
    SendMeetingRequest(container_, Writer::WriteRoomState, flags, room);
}

void MeetingRoom::SendUserState(uint32_t flags, const RoomUserInfo& user) {
    SendMeetingRequest(container_, Writer::WriteUserState, flags, user);
}

// Builds a blank user record holding only the id and the fields that fill sets, then sends it with
// the single flag that names those fields. The local user manager is not updated.
void MeetingRoom::SendUserPart(const char* operation, uint32_t userId, uint32_t flag,
                               const std::function<void(RoomUserInfo&)>& fill) {
    TraceEntry(operation);
    RoomUserInfo user;
    user.UserID = userId;
    fill(user);
    SendUserState(flag, user);
}

void MeetingRoom::SetRoomUserDataState(uint32_t userId, uint8_t dataState) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserDataState", userId, F::DataState,
                 [&](RoomUserInfo& u) { u.DataState = dataState; });
}

void MeetingRoom::SetRoomUserAppShareState(uint32_t userId, const AppShareState& state) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserAppShareState", userId, F::VNCState,
                 [&](RoomUserInfo& u) { u.AppShare = state; });
}

void MeetingRoom::SetRoomUserMediaShareState(uint32_t userId, const MediaShareInfo& state) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserMediaShareState", userId, F::MediaShare,
                 [&](RoomUserInfo& u) { u.MediaShare = state; });
}

void MeetingRoom::SetRoomUserOutMuteState(uint32_t userId, uint8_t audioOutMute) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserOutMuteState", userId, F::AudioOutMute,
                 [&](RoomUserInfo& u) { u.AudioOutMute = audioOutMute; });
}

void MeetingRoom::SetRoomUserPrivateTalkState(uint32_t userId, const PrivateTalkState& talk) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserPrivateTalkState", userId, F::PrivateTalk,
                 [&](RoomUserInfo& u) { u.PrivateTalk = talk; });
}

void MeetingRoom::SetRoomUserAudioShareState(uint32_t userId, uint8_t audioId, uint8_t audioState) {
    // The audio id and the audio state both go under the one F::Audio flag.
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserAudioShareState", userId, F::Audio,
                 [&](RoomUserInfo& u) {
                     u.Audio.ID = audioId;
                     u.Audio.State = audioState;
                 });
}

void MeetingRoom::SetRoomUserVideoShareState(uint32_t userId, const VideoChannel& channel) {
    // Only this one channel is put in the Video map, keyed by its own id.
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserVideoShareState", userId, F::Video,
                 [&](RoomUserInfo& u) { u.Video[channel.ID] = channel; });
}

void MeetingRoom::SetRoomUserManagerRightsState(uint32_t userId, uint8_t managerState) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserManagerRightsState", userId, F::ManagerState,
                 [&](RoomUserInfo& u) { u.ManagerState = managerState; });
}

void MeetingRoom::SetRoomUserGroupMeetingState(uint32_t userId, uint8_t groupState) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserGroupMeetingState", userId, F::GroupState,
                 [&](RoomUserInfo& u) { u.GroupState = groupState; });
}

void MeetingRoom::SetRoomUserInfo(uint32_t userId, const PersonalInfo& info) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserInfo", userId, F::Info,
                 [&](RoomUserInfo& u) { u.Info = info; });
}

void MeetingRoom::SetRoomUserLanCode(uint32_t userId, int32_t lanCode) {
    SendUserPart("meetingcore::MeetingRoom::SetRoomUserLanCode", userId, F::LanCode,
                 [&](RoomUserInfo& u) {
                     // Both language codes are given the same value under one flag.
                     u.LanCode = lanCode;
                     u.PublishedLanCode = lanCode;
                 });
}

// Sends the caller's whole record with the caller's flags, without building a blank record.
void MeetingRoom::SetRoomUserState(uint32_t flags, const RoomUserInfo& user) {
    TraceEntry("meetingcore::MeetingRoom::SetRoomUserState");
    SendUserState(flags, user);
}

// The pointers are passed to the writer as given. StartMeeting passes null audio when the
// microphone is not present.
void MeetingRoom::SetUserAVInfo(uint32_t userId, const AudioChannel* audio,
                                const std::vector<VideoChannel>* videos, int32_t defVideoDevId) {
    TraceEntry("meetingcore::MeetingRoom::SetUserAVInfo");
    SendMeetingRequest(container_, Writer::WriteUserAVInfo, userId, audio, videos, defVideoDevId);
}

void MeetingRoom::SetRoomMultiSharer(uint8_t enable, uint8_t force) {
    TraceEntry("meetingcore::MeetingRoom::SetRoomMultiSharer");
    // Sent with the local user as the requester; without a user manager nothing is sent.
    if (MeetingUserManager* users = Users()) {
        SendMeetingRequest(container_, Writer::WriteMultiDataSharer, enable, force,
                           users->GetLocalUserID());
    }
}

void MeetingRoom::SetRoomUserLanguage(const WBASELIB::WString& language) {
    MeetingUserManager* users = Users();
    // An empty language sends nothing.
    if (language.empty() || !users) {
        return;
    }
    SendMeetingRequest(container_, Writer::WriteUserLanguage, users->GetLocalUserID(), language);
}

void MeetingRoom::QueryOperateRights(const OperateRightsData& data) {
    TraceEntry("meetingcore::MeetingRoom::QueryOperateRights");
    SendMeetingRequest(container_, Writer::WriteOperateRights, data);
}

void MeetingRoom::QueryRoomInviteCode() {
    TraceEntry("meetingcore::MeetingRoom::QueryRoomInviteCode");
    // Asks for the invite codes only. OnRoomData hands any invite-code item it receives to
    // OnGetMeetingInviteCode.
    SendMeetingRequest(container_, Writer::WriteQueryRoomData, Writer::RoomDataQuery::InviteCode);
}

// ---- Whiteboard rights ----------------------------------------------------------------------

uint32_t MeetingRoom::LocalWhiteboardRights() {
    // Builds the mask from three role permissions, mark as 0x1, create as 0x2 and save as 0x4. It
    // adds the holder bits 0x18 when the local user holds the operate right. For example, a user
    // who may mark and save and holds the right gets 0x1 plus 0x4 plus 0x18, which is 0x1D.
    RolePermissionEngine* permissions = container_.GetRolePermission();
    MeetingUserManager* users = Users();
    uint32_t mask = 0;
    if (permissions) {
        if (permissions->UserHasPermission(kMarkWhiteboard, nullptr))
            mask |= 0x1;
        if (permissions->UserHasPermission(kCreateWhiteboard, nullptr))
            mask |= 0x2;
        if (permissions->UserHasPermission(kSaveWhiteboard, nullptr))
            mask |= 0x4;
    }
    // A rightsHolder_ of 0 means nobody holds the right, so the test on 0 keeps a local id of 0
    // from matching.
    if (users && rightsHolder_ != 0 && rightsHolder_ == users->GetLocalUserID()) {
        mask |= kRightsHolderWhiteboardBits;
    }
    return mask;
}

// Null when there is no file share component or it has no whiteboard.
kx::IMultiWhiteBoard* MeetingRoom::WhiteBoard() {
    IFileShareComponent* files = container_.GetFileShareComponent();
    return files ? files->GetWhiteBoard() : nullptr;
}

// Passes the whole mask with kRightsSet, unlike OnOperateRights, which adds or removes only the
// holder bits.
void MeetingRoom::ApplyWhiteboardRights() {
    if (kx::IMultiWhiteBoard* board = WhiteBoard()) {
        board->SetRights(LocalWhiteboardRights(), kx::whiteboard::kRightsSet);
    }
}

// ---- Session events -------------------------------------------------------------------------

void MeetingRoom::OnSessionEvent(int type, SessionData* data) {
    // A null event carries no session id, so it is dropped before the kind is checked.
    if (!data) {
        return;
    }
    ServerMsgProcessor* processor = MeetingProcessor();
    // Events for any other session id are ignored, so a close or a message from an older session
    // can neither end nor feed this one.
    const uint32_t current = processor ? processor->GetSessionId() : 0;
    switch (type) {
        case kSessionClosed:
            KX_TRACE("MeetingRoom::OnSessionEvent SESSION_EVENT_CLOSED [%p], session:[%d].\n",
                     static_cast<void*>(this), static_cast<int>(data->session));
            if (processor && data->session == current) {
                KX_TRACE("MeetingRoom::OnSessionEvent Close Meeting Session.\n");
                // The processor is closed before observers are told.
                processor->Closed();
                NotifyAll(&IMeetingStateNotify::OnRoomSessionClosed);
            }
            break;
        case kSessionMessage:
            if (processor && data->session == current) {
                OnMeetingServerMessage(*data);
            }
            break;
        default:
            KX_TRACE("MeetingRoom::OnSessionEvent session: %d type: %d.\n",
                     static_cast<int>(data->session), type);
            break;
    }
}

// Handles the main meeting's events while this room serves a group meeting. Only a close of the
// main processor's own session is acted on, by closing that processor, and observers here are not
// told.
void MeetingRoom::OnMainMeetingSessionEvent(int type, SessionData* data) {
    MeetingDataContainer* main = container_.GetMainContainer();
    ServerMsgProcessor* processor = main ? main->GetMeetingProcessor() : nullptr;
    if (!data || !processor) {
        return;
    }
    switch (type) {
        case kSessionClosed:
            KX_TRACE(
                "MeetingRoom::OnMainMeetingSessionEvent SESSION_EVENT_CLOSED [%p], "
                "session:[%d].\n",
                static_cast<void*>(this), static_cast<int>(data->session));
            if (data->session == processor->GetSessionId()) {
                processor->Closed();
            }
            break;
        case kSessionMessage:
            // The main meeting's messages have no target in a group meeting: dropped.
            break;
        default:
            KX_TRACE("MeetingRoom::OnMainMeetingSessionEvent session: %d type: %d.\n",
                     static_cast<int>(data->session), type);
            break;
    }
}

// Commands the room handles itself are listed here, and every other command goes to RouteToAction.
// Command 6700 carries relayed messages that have inner ids of their own.
void MeetingRoom::OnMeetingServerMessage(const SessionData& data) {
    KX_TRACE("MeetingRoom::OnMeetingServerMessage [%p], session:%d, cmd:%d.\n",
             static_cast<void*>(this), static_cast<int>(data.session),
             static_cast<int>(data.command));
    // The message stays owned by data; the handlers only borrow it during this call and cast it
    // themselves, so a null or mismatched body is dropped there.
    const SessionMsg* msg = data.msg.get();
    switch (data.command) {
        case 6602:
            OnUserEnter(msg);
            break;
        case 6603:
            OnUserListRefresh(msg);
            break;
        case 6605:
            OnUserLeave(msg);
            break;
        case 6607:
            OnRoomClosed(msg);
            break;
        case 6608:
            OnUserAVInfo(msg);
            break;
        case 6609:
            OnUserState(msg);
            break;
        case 6610:
            OnRoomState(msg);
            break;
        case 6613:
            OnRoomLayout(msg);
            break;
        case 6619:
            OnRoomDataItem(msg);
            break;
        case 6630:
            OnOperateRights(msg);
            break;
        case 6634:
            OnRoomData(msg);
            break;
        case 6637:
            OnServerRecordError(msg);
            break;
        case 6638:
            OnMultiSharer(msg);
            break;
        case 6640:
            OnReceiveLanguage(msg);
            break;
        case 6700:
            RouteTransparentData(msg);
            break;
        default:
            RouteToAction(data.command, msg);
            break;
    }
}

// The kinds the room passes to the action that owns them; kinds nobody takes (6622 is read but
// not used, 6620 has no reader yet) are ignored.
void MeetingRoom::RouteToAction(uint32_t command, const SessionMsg* msg) {
    switch (command) {
        case 6604:
            // Each case casts the body to its own kind and needs its action to exist. A body of
            // another kind, or an action that is already deleted, drops the message.
            if (auto* m = SessionMsgCast<KnockUserMsg>(msg); m && lockRoom_) {
                lockRoom_->OnKnockRoom(m->Get<0>(), m->Get<1>(), m->Get<2>(), m->Get<3>());
            }
            break;
        case 6606:
            if (auto* m = SessionMsgCast<UserKickedMsg>(msg); m && userControl_) {
                userControl_->OnUserKicked(m->Get<0>(), m->Get<1>());
            }
            break;
        case 6611:
            if (auto* m = SessionMsgCast<ChairRightsMsg>(msg); m && userControl_) {
                userControl_->OnChairRights(
                    m->Get<0>(), m->Get<1>(), [this](uint32_t flags, const RoomUserInfo& user) {
                        NotifyAll(&IMeetingStateNotify::OnRoomUserStateChanged, flags, user);
                    });
            }
            break;
        case 6612:
            if (auto* m = SessionMsgCast<ChatMessageMsg>(msg); m && message_) {
                message_->OnChatMsg(m->data);
            }
            break;
        case 6614:
            if (auto* m = SessionMsgCast<MeetingSilentMsg>(msg); m && control_) {
                control_->OnMeetingSilent(m->data);
            }
            break;
        case 6615:
            if (auto* m = SessionMsgCast<SubtitleMsg>(msg); m && subtitle_) {
                subtitle_->OnStartSubtitle(m->data);
            }
            break;
        case 6616:
            if (auto* m = SessionMsgCast<FileOfferMsg>(msg); m && file_) {
                file_->OnFileOffered(m->Get<0>(), m->Get<1>(), m->Get<2>(), m->Get<3>(),
                                     m->Get<4>());
            }
            break;
        case 6618:
            if (auto* m = SessionMsgCast<SystemNoticeMsg>(msg); m && message_) {
                message_->OnSystemMsg(m->data);
            }
            break;
        case 6623:
            if (auto* m = SessionMsgCast<GroupRoomsMsg>(msg); m && groupMeeting_) {
                groupMeeting_->OnGroupRooms(m->data);
            }
            break;
        case 6624:
            if (auto* m = SessionMsgCast<GroupRoomInviteMsg>(msg); m && groupMeeting_) {
                groupMeeting_->OnGroupRoomInvite(m->Get<0>(), m->Get<1>(), m->Get<2>());
            }
            break;
        case 6625:
            if (auto* m = SessionMsgCast<GroupRoomsClosedMsg>(msg); m && groupMeeting_) {
                groupMeeting_->OnGroupRoomsClosed(m->data);
            }
            break;
        case 6626:
            if (auto* m = SessionMsgCast<BackToMainRoomMsg>(msg); m && groupMeeting_) {
                groupMeeting_->OnBackToMainRoom(m->data);
            }
            break;
        case 6628:
            if (auto* m = SessionMsgCast<DepartmentsMsg>(msg); m && userControl_) {
                userControl_->OnDeptInfo(m->Get<0>(), m->Get<1>());
            }
            break;
        case 6629:
            if (auto* m = SessionMsgCast<ChatCheckMsg>(msg); m && message_) {
                message_->OnChatMsgCheckResult(m->Get<0>(), m->Get<1>(), m->Get<2>());
            }
            break;
        case 6631:
            if (auto* m = SessionMsgCast<RolePermissionDataMsg>(msg); m && rolePermission_) {
                rolePermission_->OnRolePermissionData(m->Get<0>(), m->Get<1>());
            }
            break;
        case 6632:
            if (auto* m = SessionMsgCast<RolePermissionChangedMsg>(msg); m && rolePermission_) {
                rolePermission_->OnRolePermissionChanged(m->Get<0>(), m->Get<1>(), m->Get<2>());
            }
            break;
        case 6635:
            if (auto* m = SessionMsgCast<UserPermissionChangedMsg>(msg); m && rolePermission_) {
                rolePermission_->OnUserPermissionChanged(m->Get<0>(), m->Get<1>(), m->Get<2>());
            }
            break;
        case 6639:
            if (auto* m = SessionMsgCast<ProductFunctionsMsg>(msg); m && productFunctions_) {
                productFunctions_->OnProductFunctionsData(m->Get<0>(), m->Get<1>());
            }
            break;
        case 6641:
            if (auto* m = SessionMsgCast<TranslateDataMsg>(msg); m && translate_) {
                translate_->OnTranslateData(m->Get<0>(), m->Get<1>());
            }
            break;
        case 6633:
            if (auto* m = SessionMsgCast<VideoPollingStateMsg>(msg); m && videoShare_) {
                videoShare_->OnVideoPollingState(m->data);
            }
            break;
        case 6650:
            // The body of 6650 is not read, so any 6650 stops the subtitle.
            if (subtitle_) {
                subtitle_->OnStopSubtitle();
            }
            break;
        // This is a command number; the 6742 in RouteTransparentData is a relayed id and belongs
        // to a different switch.
        case 6742:
            if (auto* m = SessionMsgCast<CallListMsg>(msg); m && terminalInvite_) {
                terminalInvite_->OnTerminalCallList(m->Get<0>(), m->Get<1>(), m->Get<2>());
            }
            break;
        case 6744:
            if (auto* m = SessionMsgCast<CallAnswerMsg>(msg); m && terminalInvite_) {
                terminalInvite_->OnTerminalCallAnswer(m->Get<0>(), m->Get<1>(), m->Get<2>());
            }
            break;
        case 6745:
            if (auto* m = SessionMsgCast<CallStateMsg>(msg); m && terminalInvite_) {
                terminalInvite_->OnTerminalCallState(m->Get<0>(), m->Get<1>(), m->Get<2>(),
                                                     m->Get<3>());
            }
            break;
        default:
            break;
    }
}

void MeetingRoom::RouteTransparentData(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<TransDataMsg>(msg);
    if (!m) {
        return;
    }
    // Each relayed message carries its inner id, its sender, its addressee and a body.
    const auto& [id, src, dst, body] = m->data;
    switch (id) {
        case 6706:
            // The file, roll-call, manual roll-call and watermark actions borrow the body through
            // a raw pointer. The actions further down are given the body handle itself.
            if (file_)
                file_->OnTransparentData(id, src, dst, body.get());
            break;
        // All three roll-call ids go to one action, which switches on the id again.
        case 6721:
        case 6722:
        case 6723:
            if (rollCall_)
                rollCall_->OnTransparentData(id, src, dst, body.get());
            break;
        case 6724:
            if (manualRollCall_)
                manualRollCall_->OnTransparentData(id, src, dst, body.get());
            break;
        case 6748:
        case 6749:
            if (waterMark_)
                waterMark_->OnTransparentData(id, src, dst, body.get());
            break;
        case 6701:
            if (appShare_)
                appShare_->OnTransparentData(id, src, dst, body);
            break;
        case 6702:
        case 6708:
        case 6709:
        case 6710:
            if (ptzCamera_)
                ptzCamera_->OnTransparentData(id, src, dst, body);
            break;
        case 6705:
        case 6720:
        case 6737:
            if (videoShare_)
                videoShare_->OnTransparentData(id, src, dst, body);
            break;
        case 6707:
            if (virtualVideo_)
                virtualVideo_->OnTransparentData(id, src, dst, body);
            break;
        case 6718:
        case 6719:
        case 6735:
            if (audioShare_)
                audioShare_->OnTransparentData(id, src, dst, body);
            break;
        case 6739:
        case 6740:
        case 6741:
        case 6742:
        case 6743:
            if (voteShare_)
                voteShare_->OnTransparentData(id, src, dst, body);
            break;
        default:
            break;  // ids no action owns are ignored
    }
}

// Only the watermark item is handled, and items under any other key are dropped.
void MeetingRoom::OnRoomDataItem(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<RoomDataItemMsg>(msg);
    if (!m || m->Get<0>() != kRoomDataWaterMark || !waterMark_) {
        return;
    }
    waterMark_->OnRoomDataItem(m->Get<0>(), m->Get<1>().get());
}

// ---- Users ----------------------------------------------------------------------------------

void MeetingRoom::OnUserEnter(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<UsersEnterMsg>(msg);
    MeetingUserManager* users = Users();
    if (!m || !users) {
        return;
    }
    const auto& [first, second, permissionMap] = m->data;
    KX_TRACE("OnUserEnter:(%d)(%d)(%d).\n", static_cast<int>(first.size()),
             static_cast<int>(second.size()), users->GetUserCount());
    if (RolePermissionEngine* permissions = container_.GetRolePermission()) {
        // Applied first, because MergeUsers trims each user by these permissions.
        permissions->ApplyExceptions(permissionMap);
    }
    std::vector<RoomUserInfo> active;
    // Both lists are announced: the reader puts the terminal users into the first, everyone
    // else into the second, and the user interface must hear of both.
    MergeUsers(first, active);
    MergeUsers(second, active);
    // Active users are announced only after both lists are merged, so each announcement sees every
    // entering user already stored.
    for (const RoomUserInfo& user : active) {
        AnnounceActiveUser(user);
    }
}

// Takes the list by value because it trims each user's audio and video before storing. The trimmed
// list is what observers receive.
void MeetingRoom::MergeUsers(std::vector<RoomUserInfo> list, std::vector<RoomUserInfo>& active) {
    MeetingUserManager* users = Users();
    RolePermissionEngine* permissions = container_.GetRolePermission();
    if (list.empty() || !users) {
        return;
    }
    const uint32_t localId = users->GetLocalUserID();
    for (RoomUserInfo& user : list) {
        // Exceptions of this user were applied before the merge, so its own record decides.
        if (!permissions || !permissions->UserHasPermission(kAudioCanBeBroadcasted, &user)) {
            user.Audio.present = 0;
        }
        if (!permissions || !permissions->UserHasPermission(kVideoCanBeBroadcasted, &user)) {
            user.Video.clear();
        }
        const RoomUserInfo* knownUser = users->FindAnyUser(user.UserID);
        const bool known = knownUser != nullptr;
        if (known) {
            KeepReceiving(*knownUser, user);
        }
        // Terminal users are added through their own call. A terminal record that carries the
        // local id is never added, only updated if it is already known.
        if (user.IsTerminal()) {
            if (known) {
                users->UpdateUser(user.UserID, user);
            } else if (user.UserID != localId) {
                users->AddTerminalUser(user);
            }
        } else if (known) {
            users->UpdateUser(user.UserID, user);
        } else {
            users->AddUser(user);
        }
        // IsActive is tested on the trimmed record, so video dropped for lack of permission does
        // not make a user active.
        if (IsActive(user)) {
            active.push_back(user);
        }
    }
    // Observers get the whole list once, active users or not. An empty list returns early and
    // notifies nobody.
    NotifyAll(&IMeetingStateNotify::OnRoomUsersEnter, list);
}

// Sends one OnRoomUserStateChanged for each active part, each with its own flag. It also passes
// audio, video, app share and media share on to their actions.
void MeetingRoom::AnnounceActiveUser(const RoomUserInfo& user) {
    auto changed = [&](uint32_t flags) {
        NotifyAll(&IMeetingStateNotify::OnRoomUserStateChanged, flags, user);
    };
    if (user.DataState == 2)
        changed(F::DataState);
    if (user.DataSharerState == 2)
        changed(F::DataSharerState);
    if (user.PrivateTalk.State == 2)
        changed(F::PrivateTalk);
    if (user.Audio.State == 2) {
        changed(F::Audio);
        if (audioShare_) {
            audioShare_->OnUserAudioState(user, 2);
        }
    }
    // Only the channels in state 2 are passed to the video action.
    if (const std::vector<VideoChannel> open = OpenChannels(user); !open.empty()) {
        changed(F::Video);
        if (videoShare_) {
            videoShare_->OnUserVideoChanged(user.UserID, open);
        }
    }
    if (user.AppShare.VNCState == 2) {
        changed(F::VNCState);
        if (appShare_) {
            appShare_->OnUserAppShareState(user.UserID, user.AppShare);
        }
    }
    if (user.MediaShare.MediaShareState != 0) {
        // A share that is paused or stopped is first seen playing, so that its view opens.
        if (mediaShare_ && user.MediaShare.MediaShareState != 2) {
            MediaShareInfo playing = user.MediaShare;
            playing.MediaShareState = 2;
            mediaShare_->OnUserMediaShare(user.UserID, playing);
        }
        changed(F::MediaShare);
        if (mediaShare_) {
            mediaShare_->OnUserMediaShare(user.UserID, user.MediaShare);
        }
    }
}

// Unlike OnUserEnter, terminal users are not stored and nobody is trimmed or announced as active.
// Observers still get the list as received, terminal users included.
void MeetingRoom::OnUserListRefresh(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<UserListMsg>(msg);
    MeetingUserManager* users = Users();
    if (!m || !users) {
        return;
    }
    for (const RoomUserInfo& user : m->data) {
        if (user.IsTerminal()) {
            continue;
        }
        // FindUser, not the FindAnyUser used elsewhere, decides here between update and add.
        if (const RoomUserInfo* known = users->FindUser(user.UserID)) {
            RoomUserInfo merged = user;
            KeepReceiving(*known, merged);
            users->UpdateUser(user.UserID, merged);
        } else {
            users->AddUser(user);
        }
    }
    NotifyAll(&IMeetingStateNotify::OnRoomUsersEnter, m->data);
}

void MeetingRoom::OnUserLeave(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<UserLeaveMsg>(msg);
    MeetingUserManager* users = Users();
    if (!m || !users) {
        return;
    }
    const uint32_t userId = m->data;
    KX_TRACE("OnUserLeave:%u; (%d).\n", userId, users->GetUserCount());
    RoomUserInfo user;
    // TakeOut removes the user and hands back its last record. Any parts still running are then
    // shown as stopped, each through its action and a state change.
    if (users->TakeOut(userId, user)) {
        auto changed = [&](uint32_t flags) {
            NotifyAll(&IMeetingStateNotify::OnRoomUserStateChanged, flags, user);
        };
        user.DataState = 0;
        user.DataSharerState = 0;
        user.CallRight = 0;
        user.AudioOutMute = 0;
        user.PrivateTalk.State = 0;
        if (user.Audio.State != 0) {
            user.Audio.State = 0;
            if (audioShare_) {
                audioShare_->OnUserAudioState(user, 0);
            }
            changed(F::Audio);
        }
        const std::vector<VideoChannel> open = OpenChannels(user);
        if (!open.empty()) {
            for (const VideoChannel& channel : open) {
                // The channels are closed in the record itself, so the notices below carry the
                // closed video.
                user.Video[channel.ID].State = 0;
            }
            if (videoShare_) {
                videoShare_->OnUserVideoClosed(userId, open);
            }
            changed(F::Video);
        }
        if (user.AppShare.VNCState != 0 && appShare_) {
            // App share and media share are told only to their actions, with no state change per
            // flag.
            appShare_->OnUserAppShareState(userId, AppShareState{0, user.AppShare.VNCAudioID});
        }
        if (user.MediaShare.MediaShareState != 0 && mediaShare_) {
            MediaShareInfo stopped = user.MediaShare;
            stopped.MediaShareState = 0;
            mediaShare_->OnUserMediaShare(userId, stopped);
        }
        // A last change with flags 0 carries the fully reset record.
        changed(0);
    }
    // Sent even when the user was not stored, as are the permission and requester clean-ups below.
    NotifyAll(&IMeetingStateNotify::OnRoomUserLeave, userId);
    if (RolePermissionEngine* permissions = container_.GetRolePermission()) {
        permissions->ClearUserExceptions(userId);
    }
    if (audioShare_) {
        audioShare_->RemoveRequester(userId);
    }
    if (videoShare_) {
        videoShare_->RemoveRequester(userId);
    }
}

void MeetingRoom::OnRoomClosed(const SessionMsg* /*msg*/) {
    // The body is not read, so any 6607 reaches observers.
    NotifyAll(&IMeetingStateNotify::OnRoomClosed);
}

void MeetingRoom::OnUserAVInfo(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<UserAVInfoMsg>(msg);
    MeetingUserManager* users = Users();
    RolePermissionEngine* permissions = container_.GetRolePermission();
    IMeetingConfig* config = container_.GetMeetingConfig();
    if (!m || !users || !permissions || !config) {
        return;
    }
    // hasAudio and hasVideo say which half of the message applies. A defVideoDevId below 0 leaves
    // the default device unchanged.
    const auto& [userId, hasAudio, audio, hasVideo, videos, defVideoDevId] = m->data;
    const RoomUserInfo* found = users->FindAnyUser(userId);
    // Unknown users are ignored, and nobody is added.
    if (!found) {
        return;
    }
    // The handler works on a copy; the stored record changes only at the UpdateUser below.
    RoomUserInfo user = *found;
    bool audioApplied = false;
    bool videoApplied = false;
    // The permission test runs on the stored record, so a user who may not broadcast audio keeps
    // its microphone record as it was.
    if (hasAudio && permissions->UserHasPermission(kAudioCanBeBroadcasted, &user)) {
        // A broadcast microphone that is added or removed is no longer received.
        bool stopped = false;
        AVShareComponent* av = container_.GetAVShareComponent();
        // Only a remote user whose audio is in state 2 and whose microphone is added or removed is
        // stopped. A name change does not interrupt playback.
        if (av && userId != users->GetLocalUserID() && user.Audio.State == 2 &&
            (audio.Operation == 1 || audio.Operation == 3)) {
            av->RecvAudio(userId, &user, 0, user.Audio.ID, 1);
            stopped = true;
            // The component gave the play source back in the user manager's record.
            if (const RoomUserInfo* now = users->FindAnyUser(userId)) {
                // RecvAudio changes the user manager's record, not this copy, so the play sources
                // are read back. Otherwise the UpdateUser below would overwrite them with stale
                // ones.
                user.Audio.PlaySources = now->Audio.PlaySources;
            }
        }
        switch (audio.Operation) {
            case 1:  // added
                // The broadcast action is told to stop only when receiving was actually stopped
                // above.
                if (stopped && audioShare_) {
                    audioShare_->StopBroadUserAudio(userId);
                }
                user.Audio.ID = audio.ID;
                user.Audio.Name = audio.Name;
                user.Audio.present = 1;
                break;
            case 2:  // changed
                user.Audio.Name = audio.Name;
                break;
            case 3:  // removed
                user.Audio.present = 0;
                break;
            default:
                break;
        }
        audioApplied = true;
    }
    if (defVideoDevId >= 0) {
        user.DefVideoDevID = defVideoDevId;
    }
    if (hasVideo && permissions->UserHasPermission(kVideoCanBeBroadcasted, &user)) {
        const RoomConfig* roomConfig = config->ReadRoomConfig();
        // Unless both video and multi-video are enabled, a user may have only one channel.
        const bool multiVideo =
            roomConfig && roomConfig->EnableVideo != 0 && roomConfig->EnableMultiVideo != 0;
        VideoChannelUtil channels(user, false);
        for (const auto& [id, incoming] : videos) {
            if (incoming.Operation == 1) {
                // For example, in a single-camera room where the user already has one channel,
                // this add and every later entry in the message are skipped, because the loop
                // breaks.
                if (!multiVideo && user.Video.size() == 1) {
                    break;  // one camera only in this room
                }
                VideoChannel added = incoming;
                // An added channel starts in state 0, whatever state the server sent.
                added.State = 0;
                channels.Merge(added);
            } else if (incoming.Operation == 2) {
                VideoChannel existing;
                // A change applies only when the message carries no default device id and the
                // channel is already known.
                if (defVideoDevId < 0 && channels.Copy(id, existing)) {
                    // The server's description replaces ours; the channel stays as open as
                    // it was.
                    VideoChannel changed = incoming;
                    changed.State = existing.State;
                    changed.recvMark = existing.recvMark;
                    changed.RenderID = existing.RenderID;
                    channels.Merge(changed);
                }
            } else if (incoming.Operation == 3) {
                VideoChannel gone;
                if (videoShare_ && channels.Copy(id, gone)) {
                    // The video action is told before removal, while the channel can still be
                    // copied out.
                    videoShare_->OnUserVideoClosed(userId, {gone});
                }
                channels.Remove(id);
            }
        }
        videoApplied = true;
    }
    // Stored even when neither half applied, so a new default device id still takes effect.
    users->UpdateUser(userId, user);
    if (audioApplied) {
        NotifyAll(&IMeetingStateNotify::OnRoomUserStateChanged, F::AudioDevice, user);
    }
    if (videoApplied) {
        NotifyAll(&IMeetingStateNotify::OnRoomUserStateChanged, F::VideoDevice, user);
    }
}

void MeetingRoom::OnUserState(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<UserStateMsg>(msg);
    MeetingUserManager* users = Users();
    if (!m || !users) {
        return;
    }
    const uint32_t flags = m->Get<0>();
    const RoomUserInfo& in = m->Get<1>();
    const RoomUserInfo* found = users->FindAnyUser(in.UserID);
    const bool known = found != nullptr;
    // An unknown user is stored as received, and none of the per-flag copies below run for it.
    RoomUserInfo user = known ? *found : in;
    std::vector<VideoChannel> changedVideo;  // in id order, as the message lists them
    int32_t lastVideo = -1;
    if (known) {
        if (flags & (F::DataState | F::Audio | F::Video | F::ManagerState)) {
            // The source user is copied only with these four flags.
            user.SrcUserID = in.SrcUserID;
        }
        if (flags & F::DataState)
            user.DataState = in.DataState;
        if (flags & F::DataSharerState)
            user.DataSharerState = in.DataSharerState;
        if (flags & F::VNCState)
            user.AppShare.VNCState = in.AppShare.VNCState;
        if (flags & F::MediaShare) {
            // resumed marks a move from state 1 to state 2, and any other media share update
            // clears it. For example, stored 1 and incoming 2 give a resumed of 1, while stored 2
            // and incoming 2 give 0.
            const bool resumed =
                user.MediaShare.MediaShareState == 1 && in.MediaShare.MediaShareState == 2;
            user.MediaShare = in.MediaShare;
            user.MediaShare.resumed = resumed ? 1 : 0;
        }
        if (flags & F::AudioOutMute)
            user.AudioOutMute = in.AudioOutMute;
        if (flags & F::PrivateTalk)
            user.PrivateTalk = in.PrivateTalk;
        if (flags & F::Audio)
            user.Audio.State = in.Audio.State;
        if (flags & F::Video) {
            // Only channels already in the record change, and only their state. lastVideo ends as
            // the last listed id that matched, or -1 if none did.
            for (const auto& [id, channel] : in.Video) {
                auto it = user.Video.find(id);
                if (it == user.Video.end()) {
                    continue;
                }
                it->second.State = channel.State;
                changedVideo.push_back(it->second);
                lastVideo = id;
            }
        }
        if (flags & F::ManagerState)
            user.ManagerState = in.ManagerState;
        if (flags & F::GroupState)
            user.GroupState = in.GroupState;
        if (flags & F::Info)
            user.Info = in.Info;
    }
    // The screen-share audio is stored as the fixed channel 253, whatever id the peer sent.
    if (flags & (F::VNCState | F::VNCAudioID)) {
        // For example, an incoming VNCAudioID of 7 is stored as 253, and 0 is stored as 0.
        user.AppShare.VNCAudioID = in.AppShare.VNCAudioID != 0 ? 253 : 0;
    }
    if (known) {
        users->UpdateUser(user.UserID, user);
    } else {
        users->AddUser(user);
    }
    AVShareComponent* av = container_.GetAVShareComponent();
    // The local user's out-mute drives the play soft mute as soon as it is stored.
    if (av && (flags & F::AudioOutMute) && user.UserID == users->GetLocalUserID()) {
        av->SetPlaySoftMute(user.AudioOutMute != 0);
    }
    // Zero flags still store the record but tell nobody.
    if (flags == 0) {
        return;
    }
    // The whiteboard rights are recomputed only for the local user, and only when that user was
    // already known.
    if (known && user.UserID == users->GetLocalUserID() &&
        (flags & (F::DataState | F::ManagerState | F::DataSharerState))) {
        ApplyWhiteboardRights();
    }
    NotifyAll(&IMeetingStateNotify::OnRoomUserStateChanged, flags, user);
    if (flags & (F::Audio | F::Video)) {
        // lastVideo tells AV observers which channel changed last, and is -1 when no known channel
        // changed.
        NotifyAll(&IMeetingStateNotify::OnRoomUserAVChanged, flags, user, lastVideo);
    }
    if (flags & F::VNCState) {
        if (appShare_) {
            appShare_->OnUserAppShareState(user.UserID, user.AppShare);
        }
        // A screen share that ends stops being recorded.
        if (user.AppShare.VNCState != 2 && recorder_) {
            recorder_->SetRecordScreenShare(0);
        }
    } else if ((flags & F::VNCAudioID) && appShare_) {
        appShare_->OnUserVNCAudio(user.UserID, user.AppShare.VNCAudioID,
                                  user.AppShare.VNCAudioID != 0);
    }
    if ((flags & F::MediaShare) && mediaShare_) {
        mediaShare_->OnUserMediaShare(user.UserID, user.MediaShare);
    }
    if ((flags & F::Video) && videoShare_) {
        videoShare_->OnUserVideoChanged(user.UserID, changedVideo);
    }
    if ((flags & F::Audio) && audioShare_) {
        audioShare_->OnUserAudioState(user, user.Audio.State);
    }
}

// ---- Room -----------------------------------------------------------------------------------

void MeetingRoom::OnRoomState(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<RoomStateMsg>(msg);
    IMeetingConfig* config = container_.GetMeetingConfig();
    if (!m || !config) {
        return;
    }
    const auto& [source, flags, in] = m->data;
    // For example, flags with both Lock and EnableSendFile set store only Lock, yet observers
    // still receive both flags.
    RoomInfo room = config->CopyRoomInfo();
    // One field per message: the first set bit in this order. Mode and H323VideoMode are
    // never applied on receipt.
    if (flags & R::Lock) {
        room.Lock = in.Lock;
    } else if (flags & R::EnableChatMsgCheck) {
        room.EnableChatMsgCheck = in.EnableChatMsgCheck;
    } else if (flags & R::EnableSendFile) {
        room.EnableSendFile = in.EnableSendFile;
    } else if (flags & R::EnableKeepVideo) {
        room.EnableKeepVideo = in.EnableKeepVideo;
    } else if (flags & R::EnableVoiceMotivation) {
        room.EnableVoiceMotivation = in.EnableVoiceMotivation;
    } else if (flags & R::EnableAssistUser) {
        room.EnableAssistUser = in.EnableAssistUser;
    } else if (flags & R::ServerRecordStatus) {
        room.ServerRecordStatus = in.ServerRecordStatus;
        room.ServerRecordType = in.ServerRecordType;
        room.RecordStartTime = in.RecordStartTime;
    }
    // Written and announced even when no handled bit is set, so observers still get the flags.
    config->WriteRoomInfo(room);
    NotifyAll(&IMeetingStateNotify::OnRoomInfoChanged, source, flags, room);
}

void MeetingRoom::OnRoomLayout(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<RoomLayoutMsg>(msg);
    IMeetingConfig* config = container_.GetMeetingConfig();
    // A layout with no screens is neither stored nor announced.
    if (!m || !config || m->data.Screens.empty()) {
        return;
    }
    config->WriteLayoutInfo(m->data);
    NotifyAll(&IMeetingStateNotify::OnRoomLayoutChanged, m->data);
}

void MeetingRoom::OnOperateRights(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<OperateRightsMsg>(msg);
    MeetingUserManager* users = Users();
    if (!m || !users) {
        return;
    }
    const auto& [result, data] = m->data;
    KX_TRACE("OnOperateRights:%d;op:%d,ri:%d,u:%d.rightsindex:%u\n", result, data.Operation,
             data.RightType, data.UserID, static_cast<unsigned>(data.RightIndex));
    // Type 1 is the right whose holder gets the whiteboard bits. rightsHolder_ follows the grants
    // of it (result 0, operation 1) and the releases of it (operation 0) for the same user.
    if (data.RightType == 1) {
        const uint32_t userId = static_cast<uint32_t>(data.UserID);
        if (result == 0 && data.Operation == 1) {
            rightsHolder_ = userId;
        } else if (data.Operation == 0 && rightsHolder_ == userId) {
            rightsHolder_ = 0;
        }
        // Operations 2, 3 and 4 change nobody's whiteboard.
        const bool queryOnly = data.Operation == 2 || data.Operation == 3 || data.Operation == 4;
        const uint32_t localId = users->GetLocalUserID();
        // For example, when local user 5 is granted the right, rightsHolder_ becomes 5 and 0x18 is
        // added. A later failed grant for user 5 (non-zero result, operation 1) leaves
        // rightsHolder_ at 5 above, then clears it here and removes 0x18.
        if (!queryOnly && rightsHolder_ != 0 && rightsHolder_ == localId) {
            const bool granted = result == 0 && data.Operation == 1;
            if (!granted) {
                rightsHolder_ = 0;
            }
            // The holder's whiteboard gains or loses the bits of the right.
            if (kx::IMultiWhiteBoard* board = WhiteBoard()) {
                board->SetRights(kRightsHolderWhiteboardBits,
                                 granted ? kx::whiteboard::kRightsAdd
                                         : kx::whiteboard::kRightsRemove);
            }
        }
    }
    NotifyAll(&IMeetingStateNotify::OnRoomOperateRights, result, data);
    // Type 2 also goes to the video share action, after observers have heard it.
    if (data.RightType == 2 && videoShare_) {
        videoShare_->OnOperateRights(result, data);
    }
}

void MeetingRoom::OnRoomData(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<RoomDataMsg>(msg);
    if (!m) {
        return;
    }
    // Each keyed item is handled on its own, and unknown keys are skipped.
    for (const auto& [key, item] : m->data) {
        if (key == kRoomDataInviteCodes) {
            OnGetMeetingInviteCode(item.get());
        } else if (key == kRoomDataVideoPolling && videoShare_) {
            if (const auto* list = SessionMsgCast<VideoPollingListMsg>(item.get())) {
                videoShare_->OnVideoPollingList(list->Get<0>(), list->Get<1>());
            }
        }
    }
}

void MeetingRoom::OnGetMeetingInviteCode(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<InviteCodesMsg>(msg);
    IMeetingConfig* config = container_.GetMeetingConfig();
    if (!m || !config) {
        return;
    }
    KX_TRACE("OnGetMeetingInviteCode :%d.\n", static_cast<int>(m->data.size()));
    // An empty set leaves the stored codes unchanged and tells nobody.
    if (m->data.empty()) {
        return;
    }
    RoomInfo room = config->CopyRoomInfo();
    room.RoomMap = m->data;
    config->WriteRoomInfo(room);
    // Announced with source 0 and the InviteCodes flag.
    NotifyAll(&IMeetingStateNotify::OnRoomInfoChanged, 0u, R::InviteCodes, room);
}

void MeetingRoom::OnServerRecordError(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<ServerRecordErrorMsg>(msg);
    if (!m) {
        return;
    }
    // The error code is traced and passed on; nothing is stored.
    KX_TRACE("OnServerRecordError error:%u.\n", m->data);
    NotifyAll(&IMeetingStateNotify::OnRoomServerRecordError, m->data);
}

void MeetingRoom::OnMultiSharer(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<MultiSharerMsg>(msg);
    IMeetingConfig* config = container_.GetMeetingConfig();
    if (!m || !config) {
        return;
    }
    const auto& [result, enable, force, userId] = m->data;
    KX_TRACE("OnMultiSharer result:%d, enable:%d, user:%u.\n", result, enable ? 1 : 0, userId);
    // Observers hear every reply. The stored setting changes only on result 0, and then a
    // room-info change follows with the message's user as the source.
    NotifyAll(&IMeetingStateNotify::OnRoomMultiSharer, result, enable, force, userId);
    if (result != 0) {
        return;
    }
    RoomInfo room = config->CopyRoomInfo();
    room.EnableMultiDataSharer = enable ? 1 : 0;
    config->WriteRoomInfo(room);
    NotifyAll(&IMeetingStateNotify::OnRoomInfoChanged, userId, R::EnableMultiDataSharer, room);
}

void MeetingRoom::OnReceiveLanguage(const SessionMsg* msg) {
    const auto* m = SessionMsgCast<UserLanguageMsg>(msg);
    MeetingUserManager* users = Users();
    if (!m || !users) {
        return;
    }
    const auto& [source, userId, language] = m->data;
    KX_TRACE("OnReceiveLanguage(), src_user_id=%d, user_id=%d, language=%s.\n",
             static_cast<int>(source), static_cast<int>(userId),
             WBASELIB::ToUtf8(language).c_str());
    // An unknown user is not added.
    if (const RoomUserInfo* found = users->FindAnyUser(userId)) {
        RoomUserInfo user = *found;
        user.Language = language;
        users->UpdateUser(userId, user);
    }
    // The audio share action is told to update reception even when the user is unknown.
    if (audioShare_) {
        audioShare_->OnUpdateReceiveAudio();
    }
}

// ---- Objects --------------------------------------------------------------------------------

namespace {

// An action as its interface, null for none.
template <class Interface, class Action>
void* AsInterface(Action* action) {
    // Converts to the interface before erasing to void*, so the pointer addresses the interface's
    // subobject. A caller that casts the void* back must use that same interface.
    return action ? static_cast<Interface*>(action) : nullptr;
}

}  // namespace

void* MeetingRoom::GetObject(int type) {
    // Returns null for unknown types and for actions that were never built or are already deleted.
    switch (type) {
        case kRoomObject:
            // The room itself answers as its state-action interface.
            return static_cast<IMeetingStateAction*>(this);
        case kRolePermissionObject:
            return AsInterface<IRolePermissionAction>(rolePermission_);
        case kControlObject:
            return AsInterface<IMeetingControlAction>(control_);
        case kUserControlObject:
            return AsInterface<IMeetingUserControlAction>(userControl_);
        case kLockRoomObject:
            return AsInterface<ILockMeetingRoomAction>(lockRoom_);
        case kSubtitleObject:
            return AsInterface<IMeetingSubtitleAction>(subtitle_);
        case kWaterMarkObject:
            return AsInterface<IMeetingWaterMarkAction>(waterMark_);
        case kRollCallObject:
            return AsInterface<IMeetingRollCallAction>(rollCall_);
        case kManualRollCallObject:
            return AsInterface<IMeetingManualRollCallAction>(manualRollCall_);
        case kMessageObject:
            return AsInterface<IMeetingMessageAction>(message_);
        case kFileObject:
            return AsInterface<IMeetingFileAction>(file_);
        case kWhiteBoardObject:
            return AsInterface<IMeetingWhiteBoardAction>(whiteBoard_);
        case kMediaShareObject:
            return AsInterface<IMeetingMediaShareAction>(mediaShare_);
        case kAppShareObject:
            return AsInterface<IMeetingAppShareAction>(appShare_);
        case kVoteShareObject:
            return AsInterface<IMeetingVoteShareAction>(voteShare_);
        case kAudioShareObject:
            return AsInterface<IMeetingAudioShareAction>(audioShare_);
        case kVideoShareObject:
            return AsInterface<IMeetingVideoShareAction>(videoShare_);
        case kPTZCameraObject:
            return AsInterface<IMeetingPTZCameraControlAction>(ptzCamera_);
        case kVirtualVideoObject:
            return AsInterface<IVirtualVideoDeviceAction>(virtualVideo_);
        case kAVMixConfigObject:
            return AsInterface<IMeetingAVMixConfigAction>(avMixConfig_);
        case kTerminalInviteObject:
            return AsInterface<ITerminalInviteAction>(terminalInvite_);
        case kGroupMeetingObject:
            return AsInterface<IGroupMeetingAction>(groupMeeting_);
        case kRecorderObject:
            return AsInterface<IMeetingRecorderAction>(recorder_);
        case kLiveObject:
            return AsInterface<IMeetingLiveAction>(live_);
        default:
            return nullptr;
    }
}

}  // namespace meetingcore
