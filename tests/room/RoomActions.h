/*
 * Gives the room-action tests one object holding every action of a meeting, and one observer that
 * turns notifications into comparable text. Recorder implements each action's notify interface and
 * writes a line of the callback name followed by its arguments. RoomActions builds eleven actions
 * on one MeetingDataContainer, with only the lock action also given the room. Observe registers
 * one Recorder on all of them, and Route dispatches incoming server messages. Route selects the
 * action by command id and checks the message's type; relay command 6700 goes on to RouteRelayed,
 * which selects by the relayed body's id.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/TextConv.h"
#include "protocol/MeetingServerMessages.h"
#include "protocol/RelayedMessages.h"
#include "room/GroupMeeting.h"
#include "room/IMeetingStateAction.h"
#include "room/LockMeetingRoom.h"
#include "room/MeetingControl.h"
#include "room/MeetingFile.h"
#include "room/MeetingManualRollCall.h"
#include "room/MeetingMessage.h"
#include "room/MeetingRollCall.h"
#include "room/MeetingSubtitleControl.h"
#include "room/MeetingUserControl.h"
#include "room/MeetingWaterMark.h"
#include "room/TerminalInvite.h"
#include "startup/MeetingDataContainer.h"

// The meeting-control, chat and file actions of one meeting and an observer of all of them: what
// the tests of these actions share.
namespace roomtest {

using namespace meetingcore;

// The local user of the meeting these actions are tested in.
constexpr uint32_t kLocalUser = 501;

// Writes one line per notification of any of the actions, in the order they came.
class Recorder final : public IMeetingControlNotify,
                       public IMeetingUserControlNotify,
                       public ILockMeetingRoomNotify,
                       public IMeetingSubtitleNotify,
                       public IMeetingWaterMarkNotify,
                       public IMeetingRollCallNotify,
                       public IMeetingManualRollCallNotify,
                       public ITerminalInviteNotify,
                       public IGroupMeetingNotify,
                       public IMeetingMessageNotify,
                       public IMeetingFileNotify {
public:
    // Returns a copy taken under the lock, so callers can compare it while notifications are still
    // arriving.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    void OnMeetingSilent(uint32_t userId) override { Add("MeetingSilent", userId); }
    // Each name is followed by a comma, and Add puts a space before the flag. One department Sales
    // with complete 1 therefore gives "DeptInfo Sales, 1".
    void OnDeptInfo(const std::vector<DeptNodeInfo>& departments, int32_t complete) override {
        std::string names;
        for (const DeptNodeInfo& d : departments)
            names += WBASELIB::ToUtf8(d.NodeName) + ",";
        Add("DeptInfo", names, complete);
    }
    void OnUserKicked(uint32_t userId, uint32_t byUserId) override {
        Add("UserKicked", userId, byUserId);
    }
    void OnChairRights(int32_t result, uint8_t state) override {
        Add("ChairRights", result, int{state});
    }
    void OnKnockRoom(uint32_t userId, const WString& displayName, const WString& nickName,
                     int32_t value) override {
        Add("KnockRoom", userId, displayName, nickName, value);
    }
    void OnStartSubtitle(const MeetingSubtitle& s) override {
        Add("StartSubtitle", s.Duration, s.Data.Type, s.Data.Align, s.Data.FontColor,
            s.Data.FontSize, s.Data.Content);
    }
    void OnStopSubtitle() override { Add("StopSubtitle"); }
    void OnQueryWaterMarkAbility(uint32_t src) override { Add("QueryWaterMarkAbility", src); }
    void OnWaterMarkAbilityAck(uint32_t src) override { Add("WaterMarkAbilityAck", src); }
    void OnWaterMark(int32_t state, int32_t timer) override { Add("WaterMark", state, timer); }
    // GUIDs go through ToString, so the expected lines hold the same text the XML carried.
    void OnStartQuickRollCall(uint32_t src, const WBASELIB::Guid& id, uint32_t d) override {
        Add("StartQuickRollCall", src, id.ToString(), d);
    }
    void OnStopQuickRollCall(uint32_t src, const WBASELIB::Guid& id) override {
        Add("StopQuickRollCall", src, id.ToString());
    }
    void OnQuickRollCallAck(uint32_t src, uint32_t dst, const WBASELIB::Guid& id) override {
        Add("QuickRollCallAck", src, dst, id.ToString());
    }
    void OnStartManualRollCall(uint32_t src, const WBASELIB::Guid& id,
                               ManualRollCallType type) override {
        Add("StartManualRollCall", src, id.ToString(), type);
    }
    // Only the callee numbers are kept, each followed by a comma; one call to 1002 gives "1002,".
    void OnTerminalCallList(CallInfo::CallType type, int32_t result,
                            const std::vector<CallInfo>& calls) override {
        std::string numbers;
        for (const CallInfo& c : calls)
            numbers += WBASELIB::ToUtf8(c.CalleeNum) + ",";
        Add("TerminalCallList", type, result, numbers);
    }
    void OnTerminalCallState(CallInfo::CallType type, int32_t state, int32_t cause,
                             const WString& number) override {
        Add("TerminalCallState", type, state, cause, number);
    }
    void OnTerminalCallAnswer(CallInfo::CallType type, int32_t result,
                              const CallInfo& call) override {
        Add("TerminalCallAnswer", type, result, call.CalleeNum);
    }
    // Per room: the id, the theme and the number of users, each group ending with a comma. A room
    // with one User followed by one with none gives "2001:Team A:1,2002:Team B:0,".
    void OnGroupRooms(const std::vector<GroupRoomInfo>& rooms) override {
        std::string text;
        for (const GroupRoomInfo& r : rooms) {
            text += std::to_string(r.RoomID) + ":" + WBASELIB::ToUtf8(r.Theme) + ":" +
                    std::to_string(r.Users.size()) + ",";
        }
        Add("GroupRooms", text);
    }
    void OnGroupRoomInvite(uint32_t userId, const GroupRoomInfo& room, uint8_t right) override {
        // Of the room, only the id and the token are kept; the right is printed as a number.
        Add("GroupRoomInvite", userId, room.RoomID, room.Token, int{right});
    }
    void OnBackToMainRoom(uint32_t userId) override { Add("BackToMainRoom", userId); }
    // The ids in order, each followed by a comma.
    void OnGroupRoomsClosed(const std::vector<uint32_t>& ids) override {
        std::string text;
        for (uint32_t id : ids)
            text += std::to_string(id) + ",";
        Add("GroupRoomsClosed", text);
    }
    void OnSystemMsg(const SystemMsg& m) override { Add("SystemMsg", m.ID, m.Type, m.Msg); }
    // The font is reduced to the word font or nofont. The live-audience fields are printed even
    // for ordinary senders, so fallbacks show up in the line.
    void OnChatMsg(const ChatMsgInfo& m) override {
        Add("ChatMsg", m.SrcUserID, m.DstUserID, m.Text, m.Color, m.HasFont ? "font" : "nofont",
            m.SrcUserType, m.SrcLiveUserId, m.DstLiveUserId);
    }
    void OnChatMsgCheckResult(uint32_t serial, uint32_t checker, int32_t result) override {
        // The checker is printed as int32_t, so a checker id of 0xFFFFFFFF shows as -1, as a check
        // result without a checker expects.
        Add("ChatMsgCheckResult", serial, static_cast<int32_t>(checker), result);
    }
    void OnFileOffered(uint32_t src, const WBASELIB::Guid& file, const WString& name, uint32_t size,
                       const ServerParam& server) override {
        Add("FileOffered", src, file.ToString(), name, size, server.CheckCode, server.AppID,
            server.Link);
    }
    void OnFileTransferState(uint32_t src, uint32_t dst, const WBASELIB::Guid& file,
                             uint8_t state) override {
        Add("FileTransferState", src, dst, file.ToString(), int{state});
    }
    void OnFileServerLogin(const FileServerLogin& l) override {
        Add("FileServerLogin", l.result, l.userId, l.userRight, l.saveAllowed);
    }
    void OnFileAdded(const kx::filemanager::FileRecord& f) override { Add("FileAdded", Entry(f)); }
    void OnFileDeleted(const kx::filemanager::FileRecord& f) override {
        Add("FileDeleted", Entry(f));
    }
    void OnDirAdded(const kx::filemanager::FileRecord& f) override { Add("DirAdded", Entry(f)); }
    void OnDirDeleted(const kx::filemanager::FileRecord& f) override {
        Add("DirDeleted", Entry(f));
    }
    void OnRenameReply(int32_t result, const WString& id, const WString& name) override {
        Add("RenameReply", result, id, name);
    }
    void OnMoveFileReply(int32_t result, const WString& id, const WString& parent) override {
        Add("MoveFileReply", result, id, parent);
    }

private:
    // A file record is shown as its id and its name joined by a slash.
    static WString Entry(const kx::filemanager::FileRecord& f) {
        return WString(f.id) + u"/" + WString(f.name);
    }
    // Strings are used as they are, and WString is converted to UTF-8. Any other argument, such as
    // a number, goes through std::to_string and needs an overload of it.
    static std::string Text(const std::string& v) { return v; }
    static std::string Text(const char* v) { return v; }
    static std::string Text(const WString& v) { return WBASELIB::ToUtf8(v); }
    template <class T>
    static std::string Text(T v) {
        return std::to_string(v);
    }
    // The fold appends a space and each argument's text in order: Add("UserKicked", 3u, 501u)
    // gives "UserKicked 3 501". The line is built before locking, so only the push holds the
    // mutex.
    template <class... Args>
    void Add(const char* what, const Args&... args) {
        std::string line = what;
        ((line += " " + Text(args)), ...);
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    // Mutable so that the const Lines() can lock it; it guards lines_ against concurrent Add,
    // Lines and Clear.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The actions of one meeting, each with the recorder as its observer.
struct RoomActions {
    // The lock action is the only one given the room, which it calls to lock and unlock; the rest
    // use only the container. Members are built in their declaration order, which this initializer
    // list follows.
    RoomActions(MeetingDataContainer& container, IMeetingStateAction& room)
        : control(container),
          userControl(container),
          lock(container, room),
          subtitle(container),
          waterMark(container),
          rollCall(container),
          manualRollCall(container),
          terminal(container),
          group(container),
          message(container),
          file(container) {}

    // Each action's AddNotify receives the recorder as that action's notify interface.
    // ActionObserverTest shows that registering the same observer twice still yields one call.
    void Observe(Recorder& r) {
        control.AddNotify(&r);
        userControl.AddNotify(&r);
        lock.AddNotify(&r);
        subtitle.AddNotify(&r);
        waterMark.AddNotify(&r);
        rollCall.AddNotify(&r);
        manualRollCall.AddNotify(&r);
        terminal.AddNotify(&r);
        group.AddNotify(&r);
        message.AddNotify(&r);
        file.AddNotify(&r);
    }

    // What the room does with a message of the meeting server that belongs to these actions;
    // false for a message they do not take. `roomNotify` stands for the room's own observers.
    bool Route(uint32_t command, const SessionMsg* msg,
               const MeetingRoom::MeetingUserControl::RoomUserStateChanged& roomNotify = {}) {
        // Each case takes the message only when SessionMsgCast yields the type its command
        // expects. Otherwise it breaks out to the final false, so a message of the wrong type
        // counts as not taken.
        switch (command) {
            case 6604:
                if (auto* m = SessionMsgCast<KnockUserMsg>(msg)) {
                    lock.OnKnockRoom(m->Get<0>(), m->Get<1>(), m->Get<2>(), m->Get<3>());
                    return true;
                }
                break;
            case 6606:
                if (auto* m = SessionMsgCast<UserKickedMsg>(msg)) {
                    userControl.OnUserKicked(m->Get<0>(), m->Get<1>());
                    return true;
                }
                break;
            case 6611:
                if (auto* m = SessionMsgCast<ChairRightsMsg>(msg)) {
                    // The chair-rights answer is the only message handed roomNotify; callers that
                    // do not follow room notices leave it at the default {}.
                    userControl.OnChairRights(m->Get<0>(), m->Get<1>(), roomNotify);
                    return true;
                }
                break;
            case 6612:
                if (auto* m = SessionMsgCast<ChatMessageMsg>(msg)) {
                    message.OnChatMsg(m->data);
                    return true;
                }
                break;
            case 6614:
                if (auto* m = SessionMsgCast<MeetingSilentMsg>(msg)) {
                    control.OnMeetingSilent(m->data);
                    return true;
                }
                break;
            case 6615:
                if (auto* m = SessionMsgCast<SubtitleMsg>(msg)) {
                    subtitle.OnStartSubtitle(m->data);
                    return true;
                }
                break;
            // The stop is taken without looking at the message, so even an empty command 6650
            // stops the subtitle.
            case 6650:
                subtitle.OnStopSubtitle();
                return true;
            case 6616:
                if (auto* m = SessionMsgCast<FileOfferMsg>(msg)) {
                    file.OnFileOffered(m->Get<0>(), m->Get<1>(), m->Get<2>(), m->Get<3>(),
                                       m->Get<4>());
                    return true;
                }
                break;
            case 6618:
                if (auto* m = SessionMsgCast<SystemNoticeMsg>(msg)) {
                    message.OnSystemMsg(m->data);
                    return true;
                }
                break;
            case 6619:
                if (auto* m = SessionMsgCast<RoomDataItemMsg>(msg)) {
                    // Passes the item's first field and the body it holds to the watermark action,
                    // which decides whether the item is its own. Route answers true either way, as
                    // the case with another kind of room data shows.
                    waterMark.OnRoomDataItem(m->Get<0>(), m->Get<1>().get());
                    return true;
                }
                break;
            case 6623:
                if (auto* m = SessionMsgCast<GroupRoomsMsg>(msg)) {
                    group.OnGroupRooms(m->data);
                    return true;
                }
                break;
            case 6624:
                if (auto* m = SessionMsgCast<GroupRoomInviteMsg>(msg)) {
                    group.OnGroupRoomInvite(m->Get<0>(), m->Get<1>(), m->Get<2>());
                    return true;
                }
                break;
            case 6625:
                if (auto* m = SessionMsgCast<GroupRoomsClosedMsg>(msg)) {
                    group.OnGroupRoomsClosed(m->data);
                    return true;
                }
                break;
            case 6626:
                if (auto* m = SessionMsgCast<BackToMainRoomMsg>(msg)) {
                    group.OnBackToMainRoom(m->data);
                    return true;
                }
                break;
            case 6628:
                if (auto* m = SessionMsgCast<DepartmentsMsg>(msg)) {
                    userControl.OnDeptInfo(m->Get<0>(), m->Get<1>());
                    return true;
                }
                break;
            case 6629:
                if (auto* m = SessionMsgCast<ChatCheckMsg>(msg)) {
                    message.OnChatMsgCheckResult(m->Get<0>(), m->Get<1>(), m->Get<2>());
                    return true;
                }
                break;
            case 6700:
                if (auto* m = SessionMsgCast<TransDataMsg>(msg)) {
                    // The relay's source, destination and body go to RouteRelayed, and its answer
                    // is returned, so a relay whose body id no action takes yields false.
                    return RouteRelayed(m->Get<0>(), m->Get<1>(), m->Get<2>(), m->Get<3>().get());
                }
                break;
            case 6742:
                if (auto* m = SessionMsgCast<CallListMsg>(msg)) {
                    terminal.OnTerminalCallList(m->Get<0>(), m->Get<1>(), m->Get<2>());
                    return true;
                }
                break;
            case 6744:
                if (auto* m = SessionMsgCast<CallAnswerMsg>(msg)) {
                    terminal.OnTerminalCallAnswer(m->Get<0>(), m->Get<1>(), m->Get<2>());
                    return true;
                }
                break;
            case 6745:
                if (auto* m = SessionMsgCast<CallStateMsg>(msg)) {
                    terminal.OnTerminalCallState(m->Get<0>(), m->Get<1>(), m->Get<2>(),
                                                 m->Get<3>());
                    return true;
                }
                break;
            default:
                break;
        }
        // Reached for unknown commands and for messages whose type did not match their command.
        return false;
    }

    // Selects the action by the relayed body's id without inspecting the body. True means only
    // that an action was given the message, not that it used it.
    bool RouteRelayed(int32_t id, uint32_t src, uint32_t dst, const SessionMsg* body) {
        switch (id) {
            case 6706:
                file.OnTransparentData(id, src, dst, body);
                return true;
            case 6721:
            case 6722:
            case 6723:
                rollCall.OnTransparentData(id, src, dst, body);
                return true;
            case 6724:
                manualRollCall.OnTransparentData(id, src, dst, body);
                return true;
            case 6748:
            case 6749:
                waterMark.OnTransparentData(id, src, dst, body);
                return true;
            // Any other body id, such as 6707, goes to no action.
            default:
                return false;
        }
    }

    // Constructed in this order and destroyed in reverse order when RoomActions goes away.
    MeetingRoom::MeetingControl control;
    MeetingRoom::MeetingUserControl userControl;
    MeetingRoom::LockMeetingRoom lock;
    MeetingRoom::MeetingSubtitleControl subtitle;
    MeetingRoom::MeetingWaterMark waterMark;
    MeetingRoom::MeetingRollCall rollCall;
    MeetingRoom::MeetingManualRollCall manualRollCall;
    MeetingRoom::TerminalInvite terminal;
    MeetingRoom::GroupMeeting group;
    MeetingRoom::MeetingMessage message;
    MeetingRoom::MeetingFile file;
};

}  // namespace roomtest
