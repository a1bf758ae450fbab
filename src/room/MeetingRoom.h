#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kx/IMultiWhiteBoard.h"
#include "room/IMeetingStateAction.h"

namespace meetingcore {

class AVEnvComponent;

class MeetingDataContainer;
class MeetingUserManager;
class ServerMsgProcessor;
class SessionMsg;
struct SessionData;

// The in-meeting controller of one meeting. It owns the actions through which the user
// interface runs the meeting; each action class is defined in its own file of this folder.
// The room's message handlers run on the thread that delivers the meeting server's messages;
// its operations run on the caller's thread.
class MeetingRoom final : public ActionBase<IMeetingStateAction> {
public:
    class MeetingRolePermission;
    class MeetingControl;
    class MeetingUserControl;
    class LockMeetingRoom;
    class MeetingSubtitleControl;
    class MeetingWaterMark;
    class MeetingRollCall;
    class MeetingManualRollCall;
    class MeetingMessage;
    class MeetingFile;
    class MeetingWhiteBoardShare;
    class MeetingMediaShare;
    class MeetingAppShare;
    class MeetingVoteShare;
    class MeetingAudioShare;
    class MeetingVideoShare;
    class MeetingPTZCameraControl;
    class VirtualVideoDevice;
    class MeetingAVMixConfig;
    class TerminalInvite;
    class GroupMeeting;
    class MeetingRecorder;
    class MeetingLive;
    // The receivers of the product functions (6639) and the interpretation channels (6641).
    class ProductFunctionsReceiver;
    class TranslateReceiver;

    // The objects the application hands out by type number: 0 the room, 1 its role
    // permissions, then the actions in this order.
    enum ObjectType : int {
        kRoomObject = 0,
        kRolePermissionObject,
        kControlObject,
        kUserControlObject,
        kLockRoomObject,
        kSubtitleObject,
        kWaterMarkObject,
        kRollCallObject,
        kManualRollCallObject,
        kMessageObject,
        kFileObject,
        kWhiteBoardObject,
        kMediaShareObject,
        kAppShareObject,
        kVoteShareObject,
        kAudioShareObject,
        kVideoShareObject,
        kPTZCameraObject,
        kVirtualVideoObject,
        kAVMixConfigObject,
        kTerminalInviteObject,
        kGroupMeetingObject,
        kRecorderObject,
        kLiveObject,
        kObjectTypeCount,
    };

    explicit MeetingRoom(MeetingDataContainer& container);
    MeetingRoom(const MeetingRoom&) = delete;
    MeetingRoom& operator=(const MeetingRoom&) = delete;
    ~MeetingRoom() override;

    bool InitMeetingRoom() override;
    void StartMeeting() override;
    void StartMeetingCompleted() override;
    bool RestoreMeeting() override;
    void CloseMeeting(int32_t reason, const WBASELIB::WString& description) override;
    void LogoutMeeting() override;
    void ExitMeeting() override;
    void SetRoomLayout(uint8_t validFullMode) override;
    void SetRoomInfoState(uint32_t flags, const RoomInfo& room) override;
    void SetRoomUserDataState(uint32_t userId, uint8_t dataState) override;
    void SetRoomUserAppShareState(uint32_t userId, const AppShareState& state) override;
    void SetRoomUserMediaShareState(uint32_t userId, const MediaShareInfo& state) override;
    void SetRoomUserOutMuteState(uint32_t userId, uint8_t audioOutMute) override;
    void SetRoomUserPrivateTalkState(uint32_t userId, const PrivateTalkState& talk) override;
    void SetRoomUserAudioShareState(uint32_t userId, uint8_t audioId, uint8_t audioState) override;
    void SetRoomUserVideoShareState(uint32_t userId, const VideoChannel& channel) override;
    void SetRoomUserManagerRightsState(uint32_t userId, uint8_t managerState) override;
    void SetRoomUserGroupMeetingState(uint32_t userId, uint8_t groupState) override;
    void SetRoomUserInfo(uint32_t userId, const PersonalInfo& info) override;
    void SetRoomUserLanCode(uint32_t userId, int32_t lanCode) override;
    void SetRoomUserState(uint32_t flags, const RoomUserInfo& user) override;
    void SetUserAVInfo(uint32_t userId, const AudioChannel* audio,
                       const std::vector<VideoChannel>* videos, int32_t defVideoDevId) override;
    void SetRoomMultiSharer(uint8_t enable, uint8_t force) override;
    void SetRoomUserLanguage(const WBASELIB::WString& language) override;
    void QueryOperateRights(const OperateRightsData& data) override;
    void QueryRoomInviteCode() override;

    // The meeting-server processor's session events and messages.
    void OnSessionEvent(int type, SessionData* data);
    // The main meeting's session as a group meeting would see it: its close closes the main
    // meeting's processor, its messages reach no handler. StartMeetingCompleted does not
    // install it, so that the main meeting's own room keeps its session.
    void OnMainMeetingSessionEvent(int type, SessionData* data);
    void OnMeetingServerMessage(const SessionData& data);

    // Set by StartMeeting, cleared by LogoutMeeting.
    bool IsStartRequested() const { return startRequested_; }
    // A start was asked for and waits for the role data.
    bool IsStartPending() const { return startRequested_ && !startSent_; }
    // Who holds the operate right of type 1; 0 for nobody.
    uint32_t GetRightsHolder() const { return rightsHolder_; }
    MeetingDataContainer& GetContainer() { return container_; }

    // The object of a type number as the user interface sees it (the room as
    // IMeetingStateAction, each action as its action interface); null for an unknown number
    // or an action that does not exist (yet).
    void* GetObject(int type);

    MeetingRolePermission* GetRolePermission() { return rolePermission_; }

    // The whiteboard rights of the local user: 0x1 mark, 0x2 create, 0x4 save from its
    // permissions, 0x18 while it holds the operate right of type 1.
    uint32_t LocalWhiteboardRights();
    // Sets those rights on the meeting's whiteboard, when there is one.
    void ApplyWhiteboardRights();
    // The meeting's whiteboard; none before the whiteboard login.
    kx::IMultiWhiteBoard* WhiteBoard();

private:
    // An action in creation order, with what LogoutMeeting and deletion need of it.
    struct OwnedAction {
        std::shared_ptr<void> object;
        std::function<void()> clearNotify;
    };

    template <class Action, class... Args>
    Action* Create(Args&&... args);
    void DeleteActions();

    ServerMsgProcessor* MeetingProcessor();
    MeetingUserManager* Users();
    void SendUserState(uint32_t flags, const RoomUserInfo& user);
    // Sends one user-state request (6509) with the single part `fill` sets on a fresh record.
    void SendUserPart(const char* operation, uint32_t userId, uint32_t flag,
                      const std::function<void(RoomUserInfo&)>& fill);
    // Takes over the meeting-server processor's session events.
    void ListenToMeetingSession();
    // The meeting-server processor has an open session.
    bool HasMeetingSession();
    // The application's AV environment monitor, when it has one.
    AVEnvComponent* AVEnv();
    // Offers the layouts the room configuration allows when the server named none.
    void DeriveLayoutCodes();

    void RouteToAction(uint32_t command, const SessionMsg* msg);
    void RouteTransparentData(const SessionMsg* msg);
    void OnUserEnter(const SessionMsg* msg);
    // Merges entering users by the room's rule and announces them; collects those with an
    // active state.
    void MergeUsers(std::vector<RoomUserInfo> users, std::vector<RoomUserInfo>& active);
    void AnnounceActiveUser(const RoomUserInfo& user);
    void OnUserListRefresh(const SessionMsg* msg);
    void OnUserLeave(const SessionMsg* msg);
    void OnRoomClosed(const SessionMsg* msg);
    void OnUserAVInfo(const SessionMsg* msg);
    void OnUserState(const SessionMsg* msg);
    void OnRoomState(const SessionMsg* msg);
    void OnRoomLayout(const SessionMsg* msg);
    void OnRoomDataItem(const SessionMsg* msg);
    void OnOperateRights(const SessionMsg* msg);
    void OnRoomData(const SessionMsg* msg);
    void OnGetMeetingInviteCode(const SessionMsg* msg);
    void OnServerRecordError(const SessionMsg* msg);
    void OnMultiSharer(const SessionMsg* msg);
    void OnReceiveLanguage(const SessionMsg* msg);

    MeetingDataContainer& container_;
    std::atomic<bool> startRequested_{false};
    bool listening_ = false;  // the meeting session's events come to this room
    std::atomic<bool> startSent_{false};
    std::atomic<uint32_t> rightsHolder_{0};

    std::vector<OwnedAction> owned_;
    MeetingRolePermission* rolePermission_ = nullptr;
    ProductFunctionsReceiver* productFunctions_ = nullptr;
    TranslateReceiver* translate_ = nullptr;
    MeetingControl* control_ = nullptr;
    MeetingUserControl* userControl_ = nullptr;
    LockMeetingRoom* lockRoom_ = nullptr;
    MeetingSubtitleControl* subtitle_ = nullptr;
    MeetingWaterMark* waterMark_ = nullptr;
    MeetingRollCall* rollCall_ = nullptr;
    MeetingManualRollCall* manualRollCall_ = nullptr;
    MeetingMessage* message_ = nullptr;
    MeetingFile* file_ = nullptr;
    MeetingWhiteBoardShare* whiteBoard_ = nullptr;
    MeetingMediaShare* mediaShare_ = nullptr;
    MeetingAppShare* appShare_ = nullptr;
    MeetingVoteShare* voteShare_ = nullptr;
    MeetingAudioShare* audioShare_ = nullptr;
    MeetingVideoShare* videoShare_ = nullptr;
    MeetingPTZCameraControl* ptzCamera_ = nullptr;
    VirtualVideoDevice* virtualVideo_ = nullptr;
    MeetingAVMixConfig* avMixConfig_ = nullptr;
    TerminalInvite* terminalInvite_ = nullptr;
    GroupMeeting* groupMeeting_ = nullptr;
    MeetingRecorder* recorder_ = nullptr;
    MeetingLive* live_ = nullptr;
};

}  // namespace meetingcore
