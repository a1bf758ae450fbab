#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "room/IMeetingUserControlAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

class MeetingRoom::MeetingUserControl final : public ActionBase<IMeetingUserControlAction> {
public:
    // How a change of the local user reaches the room's own observers
    // (IMeetingStateNotify::OnRoomUserStateChanged).
    using RoomUserStateChanged = std::function<void(uint32_t flags, const RoomUserInfo& user)>;

    explicit MeetingUserControl(MeetingDataContainer& container) : container_(container) {}

    void QueryDeptInfo() override;
    void QueryOfflineUser() override;
    void KickUser(uint32_t userId) override;
    void RequestChairRights(int32_t right, const WBASELIB::WString& password) override;
    bool CopyLocalUser(RoomUserInfo& out) override;

    // Room-facing: messages 6628, 6606 and 6611. A granted chair right (result 0) is stored as
    // the local user's ManagerState and reported through `roomNotify` with flag 0x100.
    void OnDeptInfo(const std::vector<DeptNodeInfo>& departments, int32_t complete);
    void OnUserKicked(uint32_t userId, uint32_t byUserId);
    void OnChairRights(int32_t result, uint8_t managerState,
                       const RoomUserStateChanged& roomNotify);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
