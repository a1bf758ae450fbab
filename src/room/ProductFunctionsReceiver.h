#pragma once

#include "room/MeetingRoom.h"
#include "room/ProductFunctions.h"

namespace meetingcore {

// Passes the product functions the server resends during the meeting (6639) to the container.
class MeetingRoom::ProductFunctionsReceiver {
public:
    ProductFunctionsReceiver(MeetingDataContainer& container, MeetingRoom& room)
        : container_(container), room_(room) {}

    void OnProductFunctionsData(const ProductFunctionsMap& functions, bool complete);

private:
    MeetingDataContainer& container_;
    [[maybe_unused]] MeetingRoom& room_;
};

}  // namespace meetingcore
