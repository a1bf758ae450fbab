#pragma once

// What the console's meeting frame needs of the shell and of the start-up, for tests that give it
// a meeting of their own.
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/IAction.h"
#include "core/IMeetingApplication.h"
#include "kx/uiframework/KXNotificationCenter.h"
#include "startup/IStartupMeetingAction.h"

namespace uiframework {

// The start-up only as far as the room it stored, which names the local user.
class FakeStartup final : public meetingcore::ActionBase<meetingcore::IStartupMeetingAction> {
public:
    void AddStartupMeetingNotify(meetingcore::IStartupMeetingNotify*) override {}
    void RemoveStartupMeetingNorify(meetingcore::IStartupMeetingNotify*) override {}
    int AddStartupStep(meetingcore::IStartupStep*) override { return 0; }
    int RemoveStartupStep(meetingcore::IStartupStep*) override { return 0; }
    bool SetStartupServerInfo(const WBASELIB::WString&) override { return false; }
    bool SetStartupServerInfo(const WBASELIB::WString&, int) override { return false; }
    int ConnectServer(const meetingcore::LoginParam&, bool) override { return -1; }
    int ConnectServer(const WBASELIB::WString&, const WBASELIB::WString&) override { return -1; }
    int QueryRoomList() override { return -1; }
    int WillStartup(uint32_t, const WBASELIB::WString&, bool, const std::string&) override {
        return -1;
    }
    int Startup(const WBASELIB::WString&) override { return -1; }
    void Cancel() override {}
    void Done() override {}
    meetingcore::RoomInfo GetRoomInfo() override { return room; }
    meetingcore::RoomInfo room;
};

// The shell's side of the frame's notification interface.
class FakeNotification final : public KXNotificationCenter {
public:
    int GetModuleId() const override { return 9; }
    int GetModuleType() const override { return 4; }
    bool Activate() override { return false; }
    bool IsActive() const override { return true; }
    bool Deactivate() override { return true; }
    void UpdateModuleState(int state, KXParam* param) override {
        states.push_back(state);
        auto* meeting = dynamic_cast<KXVariableParam<meetingcore::IMeetingApplication*>*>(param);
        reported = meeting ? meeting->Get<0>() : nullptr;
    }
    void PostNotification(std::u16string_view, const KXParam*) override {}
    bool AddObserver(IKXNotificationObserver*, std::u16string_view) override { return true; }
    void RemoveObserver(IKXNotificationObserver*) override {}

    std::vector<int> states;
    meetingcore::IMeetingApplication* reported = nullptr;
};

// What the console printed into the pipe `fd` reads from that has not been read yet.
inline std::string ReadPrinted(int fd) {
    std::string text;
    char buffer[4096];
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace uiframework
