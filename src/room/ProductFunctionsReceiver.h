#pragma once

#include "room/MeetingRoom.h"
#include "records/ProductFunctions.h"

namespace meetingcore {

// Passes the product functions the server resends during the meeting (6639) to the container.
class MeetingRoom::ProductFunctionsReceiver {
public:
    explicit ProductFunctionsReceiver(MeetingDataContainer& container) : container_(container) {}

    void OnProductFunctionsData(const ProductFunctionsMap& functions, bool complete);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
