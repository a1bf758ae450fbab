#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/TextConv.h"
#include "room/IRolePermissionAction.h"
#include "support/Inbox.h"

namespace testsupport {

// What the user interface hears of the permissions, one line per notification: kept for a
// room driven on the test's thread (Take) and queued for one on a pump (events).
class PermissionLog final : public meetingcore::IRolePermissionNotify {
public:
    using WString = WBASELIB::WString;

    void OnRolePermissionChanged(const WString& role, const WString& name, int index,
                                 bool granted) override {
        Add("role " + WBASELIB::ToUtf8(role) + " " + WBASELIB::ToUtf8(name) + " " +
            std::to_string(index) + " " + std::to_string(granted));
    }
    void OnLocalPermissionChanged(const WString& name, int index, int value) override {
        Add("local " + WBASELIB::ToUtf8(name) + " " + std::to_string(index) + " " +
            std::to_string(value));
    }
    void OnUserPermissionChanged(uint32_t user, const WString& name, int index,
                                 meetingcore::PermissionState state) override {
        Add("user " + std::to_string(user) + " " + WBASELIB::ToUtf8(name) + " " +
            std::to_string(index) + " " + std::to_string(state));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

    Inbox<std::string> events;

private:
    void Add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        events.Push(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace testsupport
