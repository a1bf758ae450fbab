#pragma once

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "room/IMeetingStateAction.h"
#include "support/Inbox.h"

namespace testsupport {

// What the user interface hears of the room, one line per notification.
class RoomLog final : public meetingcore::IMeetingStateNotify {
public:
    void OnRoomStartMeeting(int32_t result) override { Add("start " + std::to_string(result)); }
    void OnRoomInfoChanged(uint32_t src, uint32_t flags, const meetingcore::RoomInfo&) override {
        Add("info " + std::to_string(src) + " " + Hex(flags));
    }
    void OnRoomLayoutChanged(const meetingcore::MeetingLayoutInfo& layout) override {
        Add("layout " + std::to_string(layout.User));
    }
// GCC 12 at -O3 reports -Wrestrict from inside std::string's concatenation in the loop below (a
// false positive of its range analysis, with impossible sizes such as 9223372036854775810
// bytes). Only this function is exempt.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    void OnRoomUsersEnter(const std::vector<meetingcore::RoomUserInfo>& users) override {
        std::string line = "enter";
        for (const auto& u : users) {
            line += " " + std::to_string(u.UserID);
        }
        Add(line);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    void OnRoomUserLeave(uint32_t userId) override { Add("leave " + std::to_string(userId)); }
    void OnRoomUserStateChanged(uint32_t flags, const meetingcore::RoomUserInfo& user) override {
        {
            std::lock_guard lock(mutex_);
            states.push_back(user);
        }
        Add("state " + Hex(flags) + " " + std::to_string(user.UserID));
    }
    void OnRoomUserAVChanged(uint32_t flags, const meetingcore::RoomUserInfo& user,
                             int32_t lastVideo) override {
        Add("av " + Hex(flags) + " " + std::to_string(user.UserID) + " " +
            std::to_string(lastVideo));
    }
    void OnRoomOperateRights(int32_t result, const meetingcore::OperateRightsData& d) override {
        Add("rights " + std::to_string(result) + " " + std::to_string(d.Operation) + " " +
            std::to_string(d.UserID));
    }
    void OnRoomMultiSharer(int32_t result, bool enable, bool force, uint32_t user) override {
        Add("multisharer " + std::to_string(result) + " " + std::to_string(enable) + " " +
            std::to_string(force) + " " + std::to_string(user));
    }
    void OnRoomServerRecordError(uint32_t error) override {
        Add("record error " + std::to_string(error));
    }
    void OnRoomClosed() override { Add("closed"); }
    void OnRoomSessionClosed() override { Add("session closed"); }

    static std::string Hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", value);
        return text;
    }
    // The lines so far, forgetting them (for a room driven on the test's thread).
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        auto taken = std::move(lines_);
        lines_.clear();
        return taken;
    }
    // Waits for the lines up to and including the first equal to `last` (for a room on a pump).
    std::vector<std::string> Until(const std::string& last) {
        std::vector<std::string> seen;
        while (auto line = events_.Pop()) {
            seen.push_back(*line);
            if (*line == last) {
                return seen;
            }
        }
        ADD_FAILURE() << "no \"" << last << "\" after " << ::testing::PrintToString(seen);
        return seen;
    }

    // Whether the line was heard by now (and not taken).
    bool Saw(const std::string& line) {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

    std::vector<meetingcore::RoomUserInfo> states;

private:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        events_.Push(std::move(line));
    }
    Inbox<std::string> events_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace testsupport
