#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/TextConv.h"
#include "core/IAction.h"
#include "room/IMeetingStateAction.h"

namespace testsupport {

// The meeting room as its actions and the user interface see it. Every call is kept as one line
// of text in `calls`; room-info changes are also kept whole and handed to `onRoomInfoState`.
// Observers registered on it hear what a test tells them through the Tell operations.
class FakeRoom final : public meetingcore::ActionBase<meetingcore::IMeetingStateAction> {
public:
    using WString = WBASELIB::WString;

    struct RoomInfoCall {
        uint32_t flags;
        meetingcore::RoomInfo room;
    };

    bool InitMeetingRoom() override { return Keep("InitMeetingRoom"), true; }
    void StartMeeting() override {
        Keep("StartMeeting");
        if (sessionLost) {
            NotifyAll(&meetingcore::IMeetingStateNotify::OnRoomSessionClosed);
        }
    }
    void StartMeetingCompleted() override { Keep("StartMeetingCompleted"); }
    bool RestoreMeeting() override { return Keep("RestoreMeeting"), true; }
    void CloseMeeting(int32_t, const WString&) override { Keep("CloseMeeting"); }
    void LogoutMeeting() override { Keep("LogoutMeeting"); }
    void ExitMeeting() override { Keep("ExitMeeting"); }
    void SetRoomLayout(uint8_t mode) override { Keep("layout " + N(mode)); }
    void SetRoomInfoState(uint32_t flags, const meetingcore::RoomInfo& room) override {
        Keep("SetRoomInfoState");
        roomInfoCalls.push_back({flags, room});
        if (onRoomInfoState) {
            onRoomInfoState(flags, room);
        }
    }
    void SetRoomUserDataState(uint32_t, uint8_t) override { Keep("SetRoomUserDataState"); }
    void SetRoomUserAppShareState(uint32_t user, const meetingcore::AppShareState& s) override {
        Keep("appshare user=" + N(user) + " vnc=" + N(s.VNCState) + " audio=" + N(s.VNCAudioID));
    }
    void SetRoomUserMediaShareState(uint32_t, const meetingcore::MediaShareInfo&) override {
        Keep("SetRoomUserMediaShareState");
    }
    void SetRoomUserOutMuteState(uint32_t, uint8_t) override { Keep("SetRoomUserOutMuteState"); }
    void SetRoomUserPrivateTalkState(uint32_t, const meetingcore::PrivateTalkState&) override {
        Keep("SetRoomUserPrivateTalkState");
    }
    void SetRoomUserAudioShareState(uint32_t user, uint8_t id, uint8_t state) override {
        Keep("audio user=" + N(user) + " id=" + N(id) + " state=" + N(state));
    }
    void SetRoomUserVideoShareState(uint32_t user, const meetingcore::VideoChannel& c) override {
        Keep("video user=" + N(user) + " channel=" + N(c.ID) + " state=" + N(c.State));
    }
    void SetRoomUserManagerRightsState(uint32_t, uint8_t) override {
        Keep("SetRoomUserManagerRightsState");
    }
    void SetRoomUserGroupMeetingState(uint32_t, uint8_t) override {
        Keep("SetRoomUserGroupMeetingState");
    }
    void SetRoomUserInfo(uint32_t, const meetingcore::PersonalInfo&) override {
        Keep("SetRoomUserInfo");
    }
    void SetRoomUserLanCode(uint32_t, int32_t) override { Keep("SetRoomUserLanCode"); }
    void SetRoomUserState(uint32_t flags, const meetingcore::RoomUserInfo& user) override {
        Keep("state flags=" + N(flags) + " user=" + N(user.UserID) +
             " vnc=" + N(user.AppShare.VNCState) + " audio=" + N(user.AppShare.VNCAudioID));
    }
    void SetUserAVInfo(uint32_t user, const meetingcore::AudioChannel* audio,
                       const std::vector<meetingcore::VideoChannel>* videos,
                       int32_t defVideoDevId) override {
        std::string call = "av user=" + N(user) + (audio ? " audio" : "");
        if (videos) {
            for (const meetingcore::VideoChannel& c : *videos) {
                call += " video=" + N(c.ID) + "/op" + N(static_cast<uint32_t>(c.Operation));
            }
        }
        Keep(call + " default=" + std::to_string(defVideoDevId));
    }
    void SetRoomMultiSharer(uint8_t, uint8_t) override { Keep("SetRoomMultiSharer"); }
    void SetRoomUserLanguage(const WString& language) override {
        Keep("language " + WBASELIB::ToUtf8(language));
    }
    void QueryOperateRights(const meetingcore::OperateRightsData&) override {
        Keep("QueryOperateRights");
    }
    void QueryRoomInviteCode() override { Keep("QueryRoomInviteCode"); }

    // The room was closed (by the chair or the server).
    void TellClosed() { NotifyAll(&meetingcore::IMeetingStateNotify::OnRoomClosed); }
    // The meeting server's session closed.
    void TellSessionClosed() { NotifyAll(&meetingcore::IMeetingStateNotify::OnRoomSessionClosed); }
    // A layout reached the room.
    void TellLayout(const meetingcore::MeetingLayoutInfo& layout) {
        NotifyAll(&meetingcore::IMeetingStateNotify::OnRoomLayoutChanged, layout);
    }
    // Users with these ids entered, each named "user<id>".
    void TellEntered(const std::vector<uint32_t>& ids) {
        std::vector<meetingcore::RoomUserInfo> users(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            users[i].UserID = ids[i];
            users[i].Name = u"user" + WBASELIB::FromUtf8(std::to_string(ids[i]));
        }
        NotifyAll(&meetingcore::IMeetingStateNotify::OnRoomUsersEnter, users);
    }

    std::vector<std::string> calls;
    std::vector<RoomInfoCall> roomInfoCalls;
    // The meeting session was lost before the room took it: StartMeeting tells so at once.
    bool sessionLost = false;
    // What the room would go on to do (an end-to-end test sends the request).
    std::function<void(uint32_t, const meetingcore::RoomInfo&)> onRoomInfoState;

private:
    static std::string N(uint32_t value) { return std::to_string(value); }
    void Keep(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace testsupport
