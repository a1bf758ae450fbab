/*
 * Turns the room's notifications into console lines and keeps, under one mutex, the known users,
 * the votes heard of or started here, the answers to own votes and the open roll call. Users are
 * added through KeepUser and dropped in OnRoomUserLeave, and NameOf and UserList read that map. An
 * own vote runs from AddOwnVote, through OnVoteAnswer, which stores each voter's latest valid
 * answer, to EndOwnVote, which counts those answers. End, guarded by ended_, ends the meeting
 * once; Begin resets that flag, and a lost session is offered to onLost_ before End.
 */
#include "ConsoleRoomWatch.h"

#include <algorithm>
#include <set>

#include "Console.h"
#include "TerminalText.h"
#include "base/TextConv.h"

namespace uiframework {
namespace {

std::string DisplayName(const meetingcore::RoomUserInfo& user) {
    // Falls back to the account name when the room gives no display name; KeepUser then falls back
    // to "user N".
    const WBASELIB::WString& name = user.Info.DisplayName.empty() ? user.Name : user.Info.DisplayName;
    return Printable(name);
}

// The options of each question, numbered from 1; with `counts` the votes each got.
std::string OptionLines(const meetingcore::VoteInfo& vote, bool counts) {
    std::string text;
    for (const meetingcore::VoteItem& item : vote.Items) {
        // The question text is printed only when there is more than one question; with a single
        // question, only its options show.
        if (vote.Items.size() > 1) {
            text += "\n  " + Printable(item.Cont);
        }
        for (std::size_t i = 0; i < item.Opts.size(); ++i) {
            text += "\n  " + std::to_string(i + 1) + ". " + Printable(item.Opts[i].Text);
            if (counts) {
                text += ": " + std::to_string(item.Opts[i].Count);
            }
        }
    }
    return text;
}

// The chosen options of the first question, as "2. Soup"; empty when one is not an option.
std::string ChosenText(const meetingcore::VoteInfo& vote,
                       const std::vector<meetingcore::VoteItemResult>& answers) {
    std::string text;
    for (const meetingcore::VoteItemResult& answer : answers) {
        // Any item or selection out of range makes the whole text empty, which OnVoteAnswer reads
        // as an answer naming no option. Selection 1 of a question prints as "2. ...".
        if (answer.Item < 0 || static_cast<std::size_t>(answer.Item) >= vote.Items.size()) {
            return "";
        }
        const auto& options = vote.Items[static_cast<std::size_t>(answer.Item)].Opts;
        for (int32_t sel : answer.Sels) {
            if (sel < 0 || static_cast<std::size_t>(sel) >= options.size()) {
                return "";
            }
            text += (text.empty() ? "" : ", ") + std::to_string(sel + 1) + ". " +
                    Printable(options[static_cast<std::size_t>(sel)].Text);
        }
    }
    return text;
}

}  // namespace

bool ConsoleRoomWatch::IsHost(const meetingcore::RoomUserInfo& user) {
    // The role is compared without regard to case, and any nonzero ManagerState counts as host
    // too.
    return WBASELIB::EqualsNoCase(user.Role, u"chairman") || user.ManagerState != 0;
}

void ConsoleRoomWatch::KeepUser(const meetingcore::RoomUserInfo& user) {
    std::string name = DisplayName(user);
    if (name.empty()) {
        // A user with neither a display name nor a name is listed as "user 7" for id 7.
        name = "user " + std::to_string(user.UserID);
    }
    std::lock_guard lock(mutex_);
    // Assigning replaces an earlier record with the same id, so a re-entry or a changed local
    // record updates both the name and the host flag.
    users_[user.UserID] = KnownUser{std::move(name), IsHost(user)};
}

void ConsoleRoomWatch::Begin(const meetingcore::RoomUserInfo& local) {
    // Clearing ended_ lets End run again for the new meeting.
    ended_ = false;
    SetLocalUser(local);
}

void ConsoleRoomWatch::SetLocalUser(const meetingcore::RoomUserInfo& local) {
    // Id 0 means the local user is not known yet, so it is neither stored nor added to users_.
    if (local.UserID == 0) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        localUserId_ = local.UserID;
    }
    KeepUser(local);
}

std::string ConsoleRoomWatch::NameOf(uint32_t userId) const {
    std::lock_guard lock(mutex_);
    auto it = users_.find(userId);
    // A known user 7 named Ann gives "Ann (7)"; an unknown one gives "user 7".
    return it == users_.end() ? "user " + std::to_string(userId)
                              : it->second.name + " (" + std::to_string(userId) + ")";
}

std::string ConsoleRoomWatch::UserList() const {
    std::lock_guard lock(mutex_);
    if (users_.empty()) {
        return "Nobody is known to be in the room yet.";
    }
    std::string text = "In the room:";
    for (const auto& [id, user] : users_) {
        text += "\n  " + std::to_string(id) + "  " + user.name +
                (id == localUserId_ ? " (you)" : "") + (user.host ? ", host" : ", participant");
    }
    return text;
}

std::vector<uint32_t> ConsoleRoomWatch::UserIds() const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> ids;
    for (const auto& entry : users_) {
        ids.push_back(entry.first);
    }
    return ids;
}

uint32_t ConsoleRoomWatch::AddOwnVote(meetingcore::VoteInfo vote) {
    std::lock_guard lock(mutex_);
    // Numbers are not given twice, so a late answer to an ended vote is not counted in a new one.
    vote.ID = std::max(nextOwnVote_, votes_.empty() ? 1 : votes_.rbegin()->first + 1);
    nextOwnVote_ = vote.ID + 1;
    const uint32_t id = vote.ID;
    // The creator comes from the vote passed in, and any answers already stored under this id are
    // dropped.
    votes_[id] = KnownVote{vote.Creator, true, std::move(vote)};
    answers_[id].clear();
    return id;
}

std::optional<ConsoleRoomWatch::KnownVote> ConsoleRoomWatch::FindVote(uint32_t voteId) const {
    std::lock_guard lock(mutex_);
    auto it = votes_.find(voteId);
    if (it == votes_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<meetingcore::VoteInfo> ConsoleRoomWatch::EndOwnVote(uint32_t voteId) {
    std::lock_guard lock(mutex_);
    auto it = votes_.find(voteId);
    if (it == votes_.end() || !it->second.own) {
        return std::nullopt;
    }
    // The vote is moved out and erased first, so a later answer to this id finds no own vote and
    // is not counted.
    meetingcore::VoteInfo vote = std::move(it->second.info);
    votes_.erase(it);
    // Each voter's latest answer counts once.
    for (const auto& [voter, answer] : answers_[voteId]) {
        if (answer.giveUp) {
            ++vote.Giveup;
            continue;
        }
        ++vote.Voted;
        for (const meetingcore::VoteItemResult& item : answer.answers) {
            for (int32_t sel : item.Sels) {
                // There is no range check here: OnVoteAnswer stores a non-give-up answer only
                // after ChosenText found every item and selection in range. These counts add to
                // whatever the vote already carried.
                ++vote.Items[static_cast<std::size_t>(item.Item)]
                      .Opts[static_cast<std::size_t>(sel)]
                      .Count;
            }
        }
    }
    answers_.erase(voteId);
    return vote;
}

std::optional<std::pair<uint32_t, WBASELIB::Guid>> ConsoleRoomWatch::OpenRollCall() const {
    std::lock_guard lock(mutex_);
    return rollCall_;
}

std::string ConsoleRoomWatch::ResultText(const meetingcore::VoteInfo& vote) {
    return "Result of vote " + std::to_string(vote.ID) + " \"" + Printable(vote.Name) +
           "\": " + std::to_string(vote.Voted) + " of " + std::to_string(vote.UserCount) +
           " voted, " + std::to_string(vote.Giveup) + " gave up." + OptionLines(vote, true);
}

void ConsoleRoomWatch::OnRoomStartMeeting(int32_t) {}

void ConsoleRoomWatch::OnRoomInfoChanged(uint32_t srcUserId, uint32_t flags,
                                         const meetingcore::RoomInfo& room) {
    if (flags & meetingcore::RoomInfoFlag::Lock) {
        // A source id of 0 prints no " by" part.
        console_->Print(std::string("The room is ") + (room.Lock ? "locked" : "unlocked") +
                        (srcUserId ? " by " + NameOf(srcUserId) : std::string()) + ".");
    }
}

void ConsoleRoomWatch::OnRoomLayoutChanged(const meetingcore::MeetingLayoutInfo&) {
    // Nothing shown here ever sets the flag back to false, so HasLayout stays true after the first
    // layout.
    hasLayout_ = true;
    console_->Print("The room's layout changed.");
}

void ConsoleRoomWatch::OnRoomUsersEnter(const std::vector<meetingcore::RoomUserInfo>& users) {
    for (const meetingcore::RoomUserInfo& user : users) {
        // The user is stored before the line is printed, so NameOf already finds the new user.
        KeepUser(user);
        console_->Print(NameOf(user.UserID) + " is in the room.");
    }
}

void ConsoleRoomWatch::OnRoomUserLeave(uint32_t userId) {
    // The name is taken before the user is erased, so the line can still show it.
    const std::string name = NameOf(userId);
    {
        std::lock_guard lock(mutex_);
        users_.erase(userId);
    }
    console_->Print(name + " left the room.");
}

void ConsoleRoomWatch::OnRoomUserStateChanged(uint32_t flags, const meetingcore::RoomUserInfo& user) {
    if (flags & meetingcore::UserStateFlag::ManagerState) {
        {
            std::lock_guard lock(mutex_);
            // Only a known user's host flag changes; an unknown user is not added here. The
            // printed line follows ManagerState alone, while host also counts the chairman role.
            if (auto it = users_.find(user.UserID); it != users_.end()) {
                it->second.host = IsHost(user);
            }
        }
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

void ConsoleRoomWatch::End(const std::string& why) {
    // exchange sets ended_ and returns its old value, so only the first caller prints and calls
    // onEnded_.
    if (ended_.exchange(true)) {
        return;  // the meeting already ended for this client, and said why
    }
    console_->Print(why);
    if (onEnded_) {
        onEnded_();
    }
}

void ConsoleRoomWatch::OnRoomClosed() {
    End("The meeting was closed.");
}

void ConsoleRoomWatch::OnRoomSessionClosed() {
    // A kick or the room's close came first and ended the meeting: the session closing after
    // them is no network drop.
    if (ended_) {
        return;
    }
    // When onLost_ takes the meeting over, ended_ is set without printing or calling onEnded_. Any
    // later close, kick or session close is then ignored until Begin.
    if (onLost_ && onLost_()) {
        ended_ = true;
        return;
    }
    End("The connection to the meeting server was lost.");
}

void ConsoleRoomWatch::OnSystemMsg(const meetingcore::SystemMsg& msg) {
    console_->Print("[system] " + Printable(msg.Msg));
}

void ConsoleRoomWatch::OnChatMsg(const meetingcore::ChatMsgInfo& msg) {
    uint32_t self = 0;
    {
        std::lock_guard lock(mutex_);
        self = localUserId_;
    }
    std::string line = "[";
    line += NameOf(msg.SrcUserID);
    if (msg.DstUserID) {
        // A nonzero DstUserID marks a private message. Sent by the local user, it reads " to Bob
        // (5)"; otherwise it reads " to you". The self != 0 test keeps an unknown local user from
        // matching sender 0.
        line += msg.SrcUserID == self && self != 0 ? " to " + NameOf(msg.DstUserID) : " to you";
    }
    line += "] ";
    line += Printable(msg.Text);
    console_->Print(line);
}

void ConsoleRoomWatch::OnChatMsgCheckResult(uint32_t, uint32_t, int32_t) {}

void ConsoleRoomWatch::OnKnockRoom(uint32_t userId, const WBASELIB::WString& displayName,
                                   const WBASELIB::WString&, int32_t) {
    console_->Print(Printable(displayName) + " (" + std::to_string(userId) +
                    ") knocks at the locked room: /admit " + std::to_string(userId) +
                    " lets them in.");
}

void ConsoleRoomWatch::OnDeptInfo(const std::vector<meetingcore::DeptNodeInfo>&, int32_t) {}

void ConsoleRoomWatch::OnUserKicked(uint32_t userId, uint32_t byUserId) {
    const std::string by = byUserId ? " by " + NameOf(byUserId) : std::string();
    bool self = false;
    {
        std::lock_guard lock(mutex_);
        // An unknown local user (id 0) never matches, so such a kick is printed as someone else's.
        self = userId == localUserId_ && userId != 0;
    }
    // The server closes the session of the user it puts out right after telling it: this is
    // what ends the meeting here, not the session closing.
    if (self) {
        End("You were put out of the meeting" + by + ".");
        return;
    }
    console_->Print(NameOf(userId) + " was put out of the meeting" + by + ".");
}

void ConsoleRoomWatch::OnChairRights(int32_t result, uint8_t managerState) {
    // A nonzero result is a refusal, and managerState is not read in that case.
    console_->Print(result == 0 ? std::string(managerState ? "You chair the meeting now."
                                                           : "You no longer chair the meeting.")
                                : "Chair rights refused (code " + std::to_string(result) + ").");
}

void ConsoleRoomWatch::OnStartQuickRollCall(uint32_t srcUserId, const WBASELIB::Guid& rollCall,
                                            uint32_t duration) {
    {
        std::lock_guard lock(mutex_);
        // emplace replaces any roll call still open, so only the latest one is kept.
        rollCall_.emplace(srcUserId, rollCall);
    }
    console_->Print(NameOf(srcUserId) + " calls the roll (" + std::to_string(duration) +
                    " seconds): /here answers it.");
}

void ConsoleRoomWatch::OnStopQuickRollCall(uint32_t srcUserId, const WBASELIB::Guid& rollCall) {
    {
        std::lock_guard lock(mutex_);
        // Only a roll call with the same id is cleared; a stop for an older one still prints.
        if (rollCall_ && rollCall_->second == rollCall) {
            rollCall_.reset();
        }
    }
    console_->Print(NameOf(srcUserId) + " ended the roll call.");
}

void ConsoleRoomWatch::OnQuickRollCallAck(uint32_t srcUserId, uint32_t, const WBASELIB::Guid&) {
    console_->Print(NameOf(srcUserId) + " answered the roll call: here.");
}

void ConsoleRoomWatch::OnVoteStarted(uint32_t srcUserId, const meetingcore::VoteInfo& vote) {
    {
        std::lock_guard lock(mutex_);
        // A vote of the same number started here at the same time keeps its count.
        auto it = votes_.find(vote.ID);
        if (it == votes_.end() || !it->second.own) {
            votes_[vote.ID] = KnownVote{srcUserId, false, vote};
        }
    }
    console_->Print(NameOf(srcUserId) + " started vote " + std::to_string(vote.ID) + " \"" +
                    Printable(vote.Name) + "\":" + OptionLines(vote, false) + "\n/answer " +
                    std::to_string(vote.ID) + " NUMBER answers it, /answer " +
                    std::to_string(vote.ID) + " skip gives up.");
}

void ConsoleRoomWatch::ForgetOthersVote(uint32_t voteId) {
    std::lock_guard lock(mutex_);
    auto it = votes_.find(voteId);
    if (it != votes_.end() && !it->second.own) {
        votes_.erase(it);
    }
}

void ConsoleRoomWatch::OnVoteStopped(uint32_t srcUserId, uint32_t voteId) {
    ForgetOthersVote(voteId);
    console_->Print(NameOf(srcUserId) + " stopped vote " + std::to_string(voteId) + ".");
}

void ConsoleRoomWatch::OnVoteClosed(uint32_t srcUserId, uint32_t voteId) {
    ForgetOthersVote(voteId);
    console_->Print(NameOf(srcUserId) + " closed vote " + std::to_string(voteId) + ".");
}

void ConsoleRoomWatch::OnVoteResult(uint32_t, const meetingcore::VoteInfo& vote) {
    console_->Print(ResultText(vote));
}

void ConsoleRoomWatch::OnVoteAnswer(uint32_t srcUserId, uint32_t voteId, int32_t giveUp,
                                    const std::vector<meetingcore::VoteItemResult>& answers) {
    // The name is fetched before the lock is taken, because NameOf locks the same mutex, which is
    // not recursive.
    const std::string prefix = NameOf(srcUserId);
    std::string chosen;
    bool own = false;
    bool counted = false;
    {
        std::lock_guard lock(mutex_);
        auto it = votes_.find(voteId);
        if (it != votes_.end() && it->second.own) {
            own = true;
            chosen = ChosenText(it->second.info, answers);
            // An answer naming no option of the vote is not counted.
            if (giveUp || !chosen.empty()) {
                // A later answer from the same voter replaces the earlier one, so EndOwnVote
                // counts each voter once.
                answers_[voteId][srcUserId] = Answer{giveUp, answers};
                counted = true;
            }
        }
    }
    // A give-up prints the same way for own votes and others' votes. An answer to a vote not
    // started here prints without its choices.
    if (giveUp) {
        console_->Print(prefix + " gave up vote " + std::to_string(voteId) + ".");
    } else if (counted) {
        console_->Print(prefix + " answered vote " + std::to_string(voteId) + ": " + chosen + ".");
    } else if (!own) {
        console_->Print(prefix + " answered vote " + std::to_string(voteId) + ".");
    } else {
        console_->Print(prefix + " answered vote " + std::to_string(voteId) +
                        " with no option of it; not counted.");
    }
}

}  // namespace uiframework
