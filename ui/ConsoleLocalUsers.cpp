/*
 * Keeps one local user id per meeting pointer under a mutex, so writers and readers on other
 * threads each see a whole value.
 */
#include "ConsoleLocalUsers.h"

namespace uiframework {

void ConsoleLocalUsers::Set(const meetingcore::IMeetingApplication* meeting, uint32_t userId) {
    std::lock_guard lock(mutex_);
    users_[meeting] = userId;
}

uint32_t ConsoleLocalUsers::Get(const meetingcore::IMeetingApplication* meeting) const {
    std::lock_guard lock(mutex_);
    auto it = users_.find(meeting);
    return it == users_.end() ? 0 : it->second;
}

}  // namespace uiframework
