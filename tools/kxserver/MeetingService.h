#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "Deployment.h"
#include "IAppService.h"
#include "LiveRoom.h"
#include "SeatBook.h"
#include "ServerAddress.h"
#include "ServiceTimer.h"

namespace kxserver {

// The meeting server: checks the meeting-room login (6501) against the seat the front server
// granted, binds the session to its user in a live room and hands every later request to that
// room. Also hosts the group rooms a chair creates.
class MeetingService : public IAppService {
public:
    // Users leave a room (they leave, are kicked or replaced, or the room closes).
    using LeaveHook = std::function<void(uint32_t roomId, uint32_t userId)>;

    // `mediaAppId` is the media relay's application id, named to users of rooms with audio or
    // video together with this server's address; `screenAppId` the screen-sharing relay's,
    // named to users of every room, as is the whiteboard server's `whiteboardAppId`.
    MeetingService(const Deployment& deployment, SeatBook& seats, ServerAddress self,
                   uint16_t mediaAppId = 30, uint16_t screenAppId = 31,
                   uint16_t filesAppId = 32, uint16_t whiteboardAppId = 33)
        : deployment_(deployment),
          seats_(seats),
          self_(std::move(self)),
          mediaAppId_(mediaAppId),
          screenAppId_(screenAppId),
          filesAppId_(filesAppId),
          whiteboardAppId_(whiteboardAppId) {}

    void OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) override;
    void OnClosed(const ConnectionPtr& connection) override;

    // Users in a room right now, waiting ones included (0 for a room nobody is in).
    std::size_t Occupancy(uint32_t roomId) const;
    // Whether a room of this id exists (in the deployment, or a group room still open).
    bool KnowsRoom(uint32_t roomId) const { return FindRoomDef(roomId) != nullptr; }
    // The user when it is in the room right now (admitted, not waiting); null otherwise.
    const Participant* InRoom(uint32_t roomId, uint32_t userId) const;
    // Set before the first login; rooms opened afterwards call it.
    void SetLeaveHook(LeaveHook hook) { leaveHook_ = std::move(hook); }
    // How long the place of a user whose meeting session ended without 6505 is kept for its
    // return; timers come from `timers`. A zero grace, or no timers, lets such a user leave at
    // once.
    void SetSeatGrace(std::chrono::milliseconds grace, TimerFactory timers) {
        grace_ = grace;
        timers_ = std::move(timers);
    }
    // Users whose place is kept for them now, in every room.
    std::size_t HeldSeats() const { return holds_.size(); }
    // Cancels every pending hold (the server stops); the users stay as they are.
    void CancelHolds() { holds_.clear(); }

private:
    struct Binding {
        uint32_t roomId = 0;
        uint32_t userId = 0;
    };
    // A group room a chair created, and the room it was created from.
    struct GroupRoom {
        RoomDef def;
        uint32_t creator = 0;
        uint32_t mainRoom = 0;
    };

    using SeatKey = std::pair<uint32_t, uint32_t>;  // room id, user id

    void Login(const ConnectionPtr& connection, const TiXmlElement& cmd);
    // Keeps the place of a user whose session dropped until the grace passes.
    void HoldSeat(uint32_t roomId, uint32_t userId);
    // The grace passed without a return: the user leaves.
    void GraceOver(SeatKey seat);
    void ForgetHolds(uint32_t roomId);
    int CheckLogin(const TiXmlElement& cmd, const RoomDef*& room) const;
    const RoomDef* FindRoomDef(uint32_t id) const;
    LiveRoom& Open(const RoomDef& def);
    void DropRoomIfDone(uint32_t roomId);
    // Forgets every session bound to a room (their users are gone with it).
    void ForgetBindings(uint32_t roomId);

    // Group rooms. A group room answers to the room it was created from and to itself only.
    void CreateGroupRooms(LiveRoom& room, Participant& sender, const TiXmlElement& cmd);
    void EnterGroupRoom(LiveRoom& room, Participant& sender, const TiXmlElement& cmd);
    // Closing may end `room` and `sender` (a group room closed from inside).
    void CloseGroupRooms(LiveRoom& room, Participant& sender, const TiXmlElement& cmd);
    // The group room `groupId` when `room` may enter or close it; else null, and `cmd` is
    // traced as refused.
    const GroupRoom* OwnGroupRoom(const LiveRoom& room, const Participant& sender,
                                  const TiXmlElement& cmd, uint32_t groupId) const;
    void CloseLiveRoom(uint32_t roomId);
    // A room that ends takes the group rooms created from it along, and theirs in turn.
    void CloseGroupRoomsOf(uint32_t mainRoom);
    void BackToMainRoom(LiveRoom& room, Participant& sender, const TiXmlElement& cmd);

    const Deployment& deployment_;
    SeatBook& seats_;
    ServerAddress self_;
    uint16_t mediaAppId_;
    uint16_t screenAppId_;
    uint16_t filesAppId_;       // the file server's, named to users of every room
    uint16_t whiteboardAppId_;  // the whiteboard server's, likewise
    LeaveHook leaveHook_;
    std::chrono::milliseconds grace_{0};
    TimerFactory timers_;
    std::map<SeatKey, std::unique_ptr<IServiceTimer>> holds_;
    std::map<uint64_t, Binding> bindings_;
    std::map<uint32_t, std::unique_ptr<LiveRoom>> rooms_;
    std::map<uint32_t, GroupRoom> groupRooms_;
    uint32_t nextGroupRoom_ = 900001;
};

}  // namespace kxserver
