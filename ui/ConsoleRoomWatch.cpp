#include "ConsoleRoomWatch.h"

#include "Console.h"
#include "base/TextConv.h"

namespace uiframework {
namespace {

std::string DisplayName(const meetingcore::RoomUserInfo& user) {
    const WBASELIB::WString& name = user.Info.DisplayName.empty() ? user.Name : user.Info.DisplayName;
    return WBASELIB::ToUtf8(name);
}

}  // namespace

std::string ConsoleRoomWatch::NameOf(uint32_t userId) const {
    std::lock_guard lock(mutex_);
    auto it = users_.find(userId);
    return it == users_.end() ? "user " + std::to_string(userId)
                              : it->second + " (" + std::to_string(userId) + ")";
}

std::string ConsoleRoomWatch::UserList() const {
    std::lock_guard lock(mutex_);
    if (users_.empty()) {
        return "Nobody is known to be in the room yet.";
    }
    std::string text = "In the room:";
    for (const auto& [id, name] : users_) {
        text += "\n  " + std::to_string(id) + "  " + name;
    }
    return text;
}

void ConsoleRoomWatch::OnRoomStartMeeting(int32_t) {}

void ConsoleRoomWatch::OnRoomInfoChanged(uint32_t srcUserId, uint32_t flags,
                                         const meetingcore::RoomInfo& room) {
    if (flags & meetingcore::RoomInfoFlag::Lock) {
        console_->Print(std::string("The room is ") + (room.Lock ? "locked" : "unlocked") +
                        (srcUserId ? " by " + NameOf(srcUserId) : std::string()) + ".");
    }
}

void ConsoleRoomWatch::OnRoomLayoutChanged(const meetingcore::MeetingLayoutInfo&) {
    console_->Print("The room's layout changed.");
}

void ConsoleRoomWatch::OnRoomUsersEnter(const std::vector<meetingcore::RoomUserInfo>& users) {
    for (const meetingcore::RoomUserInfo& user : users) {
        {
            std::lock_guard lock(mutex_);
            users_[user.UserID] = DisplayName(user);
        }
        console_->Print(NameOf(user.UserID) + " is in the room.");
    }
}

void ConsoleRoomWatch::OnRoomUserLeave(uint32_t userId) {
    const std::string name = NameOf(userId);
    {
        std::lock_guard lock(mutex_);
        users_.erase(userId);
    }
    console_->Print(name + " left the room.");
}

void ConsoleRoomWatch::OnRoomUserStateChanged(uint32_t flags, const meetingcore::RoomUserInfo& user) {
    if (flags & meetingcore::UserStateFlag::ManagerState) {
        console_->Print(NameOf(user.UserID) +
                        (user.ManagerState ? " now chairs the meeting." : " no longer chairs."));
    }
}

void ConsoleRoomWatch::OnRoomUserAVChanged(uint32_t, const meetingcore::RoomUserInfo&, int32_t) {}

void ConsoleRoomWatch::OnRoomOperateRights(int32_t result, const meetingcore::OperateRightsData&) {
    if (result != 0) {
        console_->Print("Not allowed (code " + std::to_string(result) + ").");
    }
}

void ConsoleRoomWatch::OnRoomMultiSharer(int32_t, bool, bool, uint32_t) {}

void ConsoleRoomWatch::OnRoomServerRecordError(uint32_t error) {
    console_->Print("The server's recording failed (code " + std::to_string(error) + ").");
}

void ConsoleRoomWatch::OnRoomClosed() {
    console_->Print("The meeting was closed.");
    if (onEnded_) {
        onEnded_();
    }
}

void ConsoleRoomWatch::OnRoomSessionClosed() {
    console_->Print("The connection to the meeting server was lost.");
    if (onEnded_) {
        onEnded_();
    }
}

void ConsoleRoomWatch::OnSystemMsg(const meetingcore::SystemMsg& msg) {
    console_->Print("[system] " + WBASELIB::ToUtf8(msg.Msg));
}

void ConsoleRoomWatch::OnChatMsg(const meetingcore::ChatMsgInfo& msg) {
    const std::string to = msg.DstUserID ? " to you" : "";
    console_->Print("[" + NameOf(msg.SrcUserID) + to + "] " + WBASELIB::ToUtf8(msg.Text));
}

void ConsoleRoomWatch::OnChatMsgCheckResult(uint32_t, uint32_t, int32_t) {}

void ConsoleRoomWatch::OnKnockRoom(uint32_t userId, const WBASELIB::WString& displayName,
                                   const WBASELIB::WString&, int32_t) {
    console_->Print(WBASELIB::ToUtf8(displayName) + " (" + std::to_string(userId) +
                    ") knocks at the locked room: /admit " + std::to_string(userId) +
                    " lets them in.");
}

void ConsoleRoomWatch::OnDeptInfo(const std::vector<meetingcore::DeptNodeInfo>&, int32_t) {}

void ConsoleRoomWatch::OnUserKicked(uint32_t userId) {
    console_->Print(NameOf(userId) + " was put out of the meeting.");
}

void ConsoleRoomWatch::OnChairRights(int32_t result, uint8_t managerState) {
    console_->Print(result == 0 ? std::string(managerState ? "You chair the meeting now."
                                                           : "You no longer chair the meeting.")
                                : "Chair rights refused (code " + std::to_string(result) + ").");
}

void ConsoleRoomWatch::OnStartQuickRollCall(uint32_t srcUserId, const WBASELIB::Guid&,
                                            uint32_t duration) {
    console_->Print(NameOf(srcUserId) + " calls the roll (" + std::to_string(duration) +
                    " seconds).");
}

void ConsoleRoomWatch::OnStopQuickRollCall(uint32_t srcUserId, const WBASELIB::Guid&) {
    console_->Print(NameOf(srcUserId) + " ended the roll call.");
}

void ConsoleRoomWatch::OnQuickRollCallAck(uint32_t srcUserId, uint32_t, const WBASELIB::Guid&) {
    console_->Print(NameOf(srcUserId) + " answered the roll call.");
}

void ConsoleRoomWatch::OnVoteStarted(uint32_t srcUserId, const meetingcore::VoteInfo& vote) {
    console_->Print(NameOf(srcUserId) + " started the vote \"" + WBASELIB::ToUtf8(vote.Name) +
                    "\" (" + std::to_string(vote.Items.size()) + " questions).");
}

void ConsoleRoomWatch::OnVoteStopped(uint32_t srcUserId, uint32_t voteId) {
    console_->Print(NameOf(srcUserId) + " stopped vote " + std::to_string(voteId) + ".");
}

void ConsoleRoomWatch::OnVoteClosed(uint32_t srcUserId, uint32_t voteId) {
    console_->Print(NameOf(srcUserId) + " closed vote " + std::to_string(voteId) + ".");
}

void ConsoleRoomWatch::OnVoteResult(uint32_t, const meetingcore::VoteInfo& vote) {
    console_->Print("Vote \"" + WBASELIB::ToUtf8(vote.Name) + "\": " + std::to_string(vote.Voted) +
                    " of " + std::to_string(vote.UserCount) + " voted, " +
                    std::to_string(vote.Giveup) + " gave up.");
}

void ConsoleRoomWatch::OnVoteAnswer(uint32_t srcUserId, uint32_t voteId, int32_t giveUp,
                                    const std::vector<meetingcore::VoteItemResult>&) {
    console_->Print(NameOf(srcUserId) + (giveUp ? " gave up vote " : " answered vote ") +
                    std::to_string(voteId) + ".");
}

}  // namespace uiframework
