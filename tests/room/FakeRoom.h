/*
 * Stands in for the room behind the meeting's actions and keeps each call it gets as one text line
 * in calls, in the order of the calls. Notify registration is accepted and ignored. Most methods
 * keep only their name; the app-share, audio share, video share, user state and AV info calls also
 * write the fields tests check, as name=value pairs. InitMeetingRoom and RestoreMeeting always
 * return true.
 */
#pragma once

#include <string>
#include <vector>

#include "room/IMeetingStateAction.h"

namespace testsupport {

// The room as its actions see it: every call is kept as one line of text.
class FakeRoom final : public meetingcore::IMeetingStateAction {
public:
    using WString = WBASELIB::WString;
    void AddNotify(meetingcore::IMeetingStateNotify*) override {}
    void RemoveNotify(meetingcore::IMeetingStateNotify*) override {}
    void ClearNotify() override {}
    // The comma operator keeps the line and then returns true.
    bool InitMeetingRoom() override { return Keep("InitMeetingRoom"), true; }
    void StartMeeting() override { Keep("StartMeeting"); }
    void StartMeetingCompleted() override { Keep("StartMeetingCompleted"); }
    bool RestoreMeeting() override { return Keep("RestoreMeeting"), true; }
    void CloseMeeting(int32_t, const WString&) override { Keep("CloseMeeting"); }
    void LogoutMeeting() override { Keep("LogoutMeeting"); }
    void ExitMeeting() override { Keep("ExitMeeting"); }
    void SetRoomLayout(uint8_t) override { Keep("SetRoomLayout"); }
    void SetRoomInfoState(uint32_t, const meetingcore::RoomInfo&) override {
        Keep("SetRoomInfoState");
    }
    void SetRoomUserDataState(uint32_t, uint8_t) override { Keep("SetRoomUserDataState"); }
    void SetRoomUserAppShareState(uint32_t user, const meetingcore::AppShareState& s) override {
        // Narrower fields are widened to uint32_t by N before being printed.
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
        // Only the user id and the app-share fields of the user are written; other changes to the
        // user leave the line the same.
        Keep("state flags=" + N(flags) + " user=" + N(user.UserID) +
             " vnc=" + N(user.AppShare.VNCState) + " audio=" + N(user.AppShare.VNCAudioID));
    }
    void SetUserAVInfo(uint32_t user, const meetingcore::AudioChannel* audio,
                       const std::vector<meetingcore::VideoChannel>* videos,
                       int32_t defVideoDevId) override {
        // Only whether an audio channel is present is written, never its fields.
        std::string call = "av user=" + N(user) + (audio ? " audio" : "");
        if (videos) {
            for (const meetingcore::VideoChannel& c : *videos) {
                // A null video list adds nothing; each channel is written as id/op and its
                // operation number.
                call += " video=" + N(c.ID) + "/op" + N(static_cast<uint32_t>(c.Operation));
            }
        }
        // The default device id goes through std::to_string as int32_t, so -1 prints as "-1"; N
        // would convert it to uint32_t.
        Keep(call + " default=" + std::to_string(defVideoDevId));
    }
    void SetRoomMultiSharer(uint8_t, uint8_t) override { Keep("SetRoomMultiSharer"); }
    void SetRoomUserLanguage(const WString&) override { Keep("SetRoomUserLanguage"); }
    void QueryOperateRights(const meetingcore::OperateRightsData&) override {
        Keep("QueryOperateRights");
    }
    void QueryRoomInviteCode() override { Keep("QueryRoomInviteCode"); }

    // Public, so tests can read and clear the log directly.
    std::vector<std::string> calls;

private:
    static std::string N(uint32_t value) { return std::to_string(value); }
    // Takes the line by value and moves it into the log.
    void Keep(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace testsupport
