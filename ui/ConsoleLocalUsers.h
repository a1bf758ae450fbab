#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace meetingcore {
class IMeetingApplication;
}

namespace uiframework {

// The local user's id in each meeting, as the front frame hears it when the front server gives
// the seat in the room; the meeting frame of that meeting reads it to speak as that user.
class ConsoleLocalUsers {
public:
    void Set(const meetingcore::IMeetingApplication* meeting, uint32_t userId);
    // 0 when the meeting's local user is not known.
    uint32_t Get(const meetingcore::IMeetingApplication* meeting) const;

private:
    mutable std::mutex mutex_;
    std::map<const meetingcore::IMeetingApplication*, uint32_t> users_;
};

}  // namespace uiframework
