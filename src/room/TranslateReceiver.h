#pragma once

#include "room/MeetingRoom.h"
#include "records/TranslateInfo.h"

namespace meetingcore {

// Passes the interpretation channels the server resends during the meeting (6641) to the
// container.
class MeetingRoom::TranslateReceiver {
public:
    explicit TranslateReceiver(MeetingDataContainer& container) : container_(container) {}

    void OnTranslateData(const TranslateMap& translations, bool complete);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
