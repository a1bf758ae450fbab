#pragma once

#include "room/MeetingRoom.h"
#include "room/TranslateInfo.h"

namespace meetingcore {

// Passes the interpretation channels the server resends during the meeting (6641) to the
// container.
class MeetingRoom::TranslateReceiver {
public:
    TranslateReceiver(MeetingDataContainer& container, MeetingRoom& room)
        : container_(container), room_(room) {}

    void OnTranslateData(const TranslateMap& translations, bool complete);

private:
    MeetingDataContainer& container_;
    [[maybe_unused]] MeetingRoom& room_;
};

}  // namespace meetingcore
