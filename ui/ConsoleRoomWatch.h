#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "room/ILockMeetingRoomAction.h"
#include "room/IMeetingMessageAction.h"
#include "room/IMeetingRollCallAction.h"
#include "room/IMeetingStateAction.h"
#include "room/IMeetingUserControlAction.h"
#include "room/IMeetingVoteShareAction.h"
#include "room/IRolePermissionAction.h"

namespace uiframework {

class Console;

// The meeting room's objects as the console reaches them: the room, its role permissions, chat,
// the room lock and the user control, by their numbers on the meeting application (none when the
// meeting has no room).
struct RoomObjects {
    static constexpr int kRoom = 0;
    static constexpr int kRolePermission = 1;
    static constexpr int kUserControl = 3;
    static constexpr int kLockRoom = 4;
    static constexpr int kRollCall = 7;
    static constexpr int kMessage = 9;
    static constexpr int kVote = 14;

    meetingcore::IMeetingStateAction* room = nullptr;
    meetingcore::IRolePermissionAction* rolePermission = nullptr;
    meetingcore::IMeetingUserControlAction* userControl = nullptr;
    meetingcore::ILockMeetingRoomAction* lock = nullptr;
    meetingcore::IMeetingMessageAction* message = nullptr;
    meetingcore::IMeetingRollCallAction* rollCall = nullptr;
    meetingcore::IMeetingVoteShareAction* vote = nullptr;
};

// Prints what happens in the room (users entering and leaving, chat, the room's state, knocks,
// kicks, chair rights, votes, roll calls, the room closing) and keeps who is in the room, the
// local user too, for /users. Every text from the room goes through Printable. Called on the
// meeting's message thread.
class ConsoleRoomWatch final : public meetingcore::IMeetingStateNotify,
                               public meetingcore::IMeetingMessageNotify,
                               public meetingcore::ILockMeetingRoomNotify,
                               public meetingcore::IMeetingUserControlNotify,
                               public meetingcore::IMeetingRollCallNotify,
                               public meetingcore::IMeetingVoteShareNotify {
public:
    explicit ConsoleRoomWatch(Console* console) : console_(console) {}

    // Called (on the meeting's message thread) when the room ends for this client: closed by
    // the chair, the local user put out or its session lost; once per meeting.
    void SetOnEnded(std::function<void()> onEnded) { onEnded_ = std::move(onEnded); }
    // Called instead (on the same thread, once per meeting) when the session to the meeting
    // server was lost while nobody closed the room or put the local user out: the network went
    // away. It returns whether it took the meeting over (a rejoin); when not, the meeting ends
    // with the console's words for a lost connection.
    void SetOnLost(std::function<bool()> onLost) { onLost_ = std::move(onLost); }

    // A meeting begins for this client with the local user as the room keeps it.
    void Begin(const meetingcore::RoomUserInfo& local);
    // The local user's record changed (its chair rights).
    void SetLocalUser(const meetingcore::RoomUserInfo& local);
    // The chairman role or chair rights make a user the host.
    static bool IsHost(const meetingcore::RoomUserInfo& user);

    // "name (id)" of a user in the room, or "user id".
    std::string NameOf(uint32_t userId) const;
    // One line per user in the room, in id order, the local user marked "(you)", each with its
    // role (host or participant).
    std::string UserList() const;
    // The ids of the users in the room, in id order.
    std::vector<uint32_t> UserIds() const;

    // A vote this client heard of (started by `creator`) or started itself.
    struct KnownVote {
        uint32_t creator = 0;
        bool own = false;
        meetingcore::VoteInfo info;
    };
    // Keeps a vote this client starts, under an id no vote it knows has and no earlier own vote
    // had, and returns the id.
    // Answers to it are counted until it ends.
    uint32_t AddOwnVote(meetingcore::VoteInfo vote);
    std::optional<KnownVote> FindVote(uint32_t voteId) const;
    // Ends an own vote: the vote with its counts, or none when it is not one.
    std::optional<meetingcore::VoteInfo> EndOwnVote(uint32_t voteId);
    // Whether the meeting server has sent the room a layout (the one /layout sets the mode of).
    bool HasLayout() const { return hasLayout_; }
    // The roll call someone else started and did not stop: its caller and id.
    std::optional<std::pair<uint32_t, WBASELIB::Guid>> OpenRollCall() const;

    // The lines printed for a vote's result.
    static std::string ResultText(const meetingcore::VoteInfo& vote);

    // IMeetingStateNotify
    void OnRoomStartMeeting(int32_t result) override;
    void OnRoomInfoChanged(uint32_t srcUserId, uint32_t flags,
                           const meetingcore::RoomInfo& room) override;
    void OnRoomLayoutChanged(const meetingcore::MeetingLayoutInfo& layout) override;
    void OnRoomUsersEnter(const std::vector<meetingcore::RoomUserInfo>& users) override;
    void OnRoomUserLeave(uint32_t userId) override;
    void OnRoomUserStateChanged(uint32_t flags, const meetingcore::RoomUserInfo& user) override;
    void OnRoomUserAVChanged(uint32_t flags, const meetingcore::RoomUserInfo& user,
                             int32_t lastVideoId) override;
    void OnRoomOperateRights(int32_t result, const meetingcore::OperateRightsData& data) override;
    void OnRoomMultiSharer(int32_t result, bool enable, bool force, uint32_t userId) override;
    void OnRoomServerRecordError(uint32_t error) override;
    void OnRoomClosed() override;
    void OnRoomSessionClosed() override;

    // IMeetingMessageNotify
    void OnSystemMsg(const meetingcore::SystemMsg& msg) override;
    void OnChatMsg(const meetingcore::ChatMsgInfo& msg) override;
    void OnChatMsgCheckResult(uint32_t serialNumber, uint32_t checkUserId,
                              int32_t checkResult) override;

    // ILockMeetingRoomNotify
    void OnKnockRoom(uint32_t userId, const WBASELIB::WString& displayName,
                     const WBASELIB::WString& nickName, int32_t value) override;

    // IMeetingUserControlNotify
    void OnDeptInfo(const std::vector<meetingcore::DeptNodeInfo>& departments,
                    int32_t complete) override;
    void OnUserKicked(uint32_t userId, uint32_t byUserId) override;
    void OnChairRights(int32_t result, uint8_t managerState) override;

    // IMeetingRollCallNotify
    void OnStartQuickRollCall(uint32_t srcUserId, const WBASELIB::Guid& rollCall,
                              uint32_t duration) override;
    void OnStopQuickRollCall(uint32_t srcUserId, const WBASELIB::Guid& rollCall) override;
    void OnQuickRollCallAck(uint32_t srcUserId, uint32_t dstUserId,
                            const WBASELIB::Guid& rollCall) override;

    // IMeetingVoteShareNotify
    void OnVoteStarted(uint32_t srcUserId, const meetingcore::VoteInfo& vote) override;
    void OnVoteStopped(uint32_t srcUserId, uint32_t voteId) override;
    void OnVoteClosed(uint32_t srcUserId, uint32_t voteId) override;
    void OnVoteResult(uint32_t srcUserId, const meetingcore::VoteInfo& vote) override;
    void OnVoteAnswer(uint32_t srcUserId, uint32_t voteId, int32_t giveUp,
                      const std::vector<meetingcore::VoteItemResult>& answers) override;

private:
    // Forgets a vote someone else started; an own vote of that number stays.
    void ForgetOthersVote(uint32_t voteId);
    // Prints why the meeting ended for this client and ends it, the first time only.
    void End(const std::string& why);
    void KeepUser(const meetingcore::RoomUserInfo& user);

    struct KnownUser {
        std::string name;
        bool host = false;
    };

    Console* console_;
    std::function<void()> onEnded_;
    std::function<bool()> onLost_;
    std::atomic<bool> hasLayout_{false};
    std::atomic<bool> ended_{false};
    mutable std::mutex mutex_;
    uint32_t localUserId_ = 0;
    std::map<uint32_t, KnownUser> users_;
    std::map<uint32_t, KnownVote> votes_;
    uint32_t nextOwnVote_ = 1;  // the least number an own vote may take
    // The latest answer of each voter to each own vote.
    struct Answer {
        int32_t giveUp = 0;
        std::vector<meetingcore::VoteItemResult> answers;
    };
    std::map<uint32_t, std::map<uint32_t, Answer>> answers_;
    std::optional<std::pair<uint32_t, WBASELIB::Guid>> rollCall_;
};

}  // namespace uiframework
