/*
 * Runs the meeting-room side of each session. An unbound connection may only send the room login
 * 6501, which CheckLogin validates and which spends a SeatBook token; on success bindings_ ties
 * the connection id to a room id and a user id. Later commands go to that LiveRoom, except leave
 * (6505) and the chair-only group-room commands. Rooms open lazily in rooms_, and DropRoomIfDone
 * erases them once closed or empty, together with their holds and their group rooms. A session
 * that drops without 6505 may keep its place through a timer in holds_ until GraceOver releases
 * it.
 */
#include "MeetingService.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CmdXml.h"
#include "ResultCode.h"
#include "base/Trace.h"

namespace kxserver {
namespace {

// The group rooms one room may have open at once.
constexpr std::size_t kMaxGroupRooms = 64;
// Built once from the cap, e.g. "more than 64 group rooms", and sent back when a create request
// would pass it.
const std::string kTooManyGroupRooms =
    "more than " + std::to_string(kMaxGroupRooms) + " group rooms";

// 128 bits from the kernel's generator: a credential nobody else can guess.
platform::net::MediaCredential NewMediaCredential() {
    platform::net::MediaCredential credential{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked, or fail with EINTR on a signal; a short read
    // advances `filled` and asks only for the rest, and EINTR simply loops again.
    while (filled < credential.size()) {
        const ssize_t n = ::getrandom(credential.data() + filled, credential.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            // No getrandom (an old kernel): the same generator through its device.
            std::random_device device("/dev/urandom");
            // Any other failure refills every byte from random_device, overwriting whatever
            // getrandom had already put there; each draw gives its low 8 bits.
            for (uint8_t& byte : credential) {
                byte = static_cast<uint8_t>(device());
            }
            // The loop ends here because the fallback has filled the whole credential.
            break;
        }
    }
    return credential;
}

}  // namespace

const Participant* MeetingService::InRoom(uint32_t roomId, uint32_t userId) const {
    auto it = rooms_.find(roomId);
    // A room id that is not open yields null without asking any room.
    return it == rooms_.end() ? nullptr : it->second->Find(userId);
}

std::size_t MeetingService::Occupancy(uint32_t roomId) const {
    auto it = rooms_.find(roomId);
    return it == rooms_.end() ? 0 : it->second->Size();
}

const RoomDef* MeetingService::FindRoomDef(uint32_t id) const {
    // Deployment rooms win over group rooms; a group room's definition is returned by address into
    // groupRooms_, so it stays valid only until that entry is erased.
    if (const RoomDef* def = deployment_.FindRoom(id)) {
        return def;
    }
    auto it = groupRooms_.find(id);
    return it == groupRooms_.end() ? nullptr : &it->second.def;
}

LiveRoom& MeetingService::Open(const RoomDef& def) {
    // operator[] inserts an empty pointer for a new id, so the room is built only the first time;
    // later calls for the same id return the existing room and ignore `def`.
    std::unique_ptr<LiveRoom>& room = rooms_[def.id];
    if (!room) {
        room = std::make_unique<LiveRoom>(
            def, deployment_,
            MediaRelayLink{mediaAppId_, self_.Link() + ";", leaveHook_, screenAppId_, filesAppId_,
                           whiteboardAppId_});
    }
    return *room;
}

void MeetingService::DropRoomIfDone(uint32_t roomId) {
    auto it = rooms_.find(roomId);
    // A room stays while it is open and has someone in it.
    if (it == rooms_.end() || !(it->second->Closed() || it->second->Empty())) {
        return;
    }
    // A closed room's sessions lose their bindings; a binding left behind by an emptied room finds
    // no room in OnMessage, and its commands are dropped.
    if (it->second->Closed()) {
        ForgetBindings(roomId);
    }
    rooms_.erase(it);
    // Holds keyed by this room go with it, and so do group rooms created from it.
    ForgetHolds(roomId);
    CloseGroupRoomsOf(roomId);
}

void MeetingService::ForgetHolds(uint32_t roomId) {
    for (auto h = holds_.begin(); h != holds_.end();) {
        // Keys are (room id, user id), so first.first is the room; erase hands back the next
        // iterator.
        h = h->first.first == roomId ? holds_.erase(h) : std::next(h);
    }
}

void MeetingService::ForgetBindings(uint32_t roomId) {
    for (auto b = bindings_.begin(); b != bindings_.end();) {
        b = b->second.roomId == roomId ? bindings_.erase(b) : std::next(b);
    }
}

void MeetingService::OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) {
    const uint16_t id = CmdId(cmd);
    auto binding = bindings_.find(connection->Id());
    if (binding == bindings_.end()) {
        // The login is the only command an unbound connection may send; anything else is traced
        // and dropped.
        if (id == 6501) {
            Login(connection, cmd);
        } else {
            KX_TRACE("kxserver meeting: command %u before the room login ignored.\n",
                     static_cast<unsigned>(id));
        }
        return;
    }
    // Copied, because the branches below erase the map entry that `binding` refers to.
    const Binding bound = binding->second;
    auto room = rooms_.find(bound.roomId);
    if (room == rooms_.end()) {
        // A binding whose room has since been dropped gets no answer.
        return;
    }
    LiveRoom& live = *room->second;
    // May be null when the room no longer finds the user; only the group-room branch looks at
    // `sender`.
    Participant* sender = live.Find(bound.userId);
    switch (id) {
        case 6501:
            KX_TRACE("kxserver meeting: second room login on one session ignored.\n");
            return;
        case 6505:
            // Leaving works from the waiting list too, where the room hears no other request.
            bindings_.erase(binding);
            live.Leave(bound.userId, connection->Id());
            DropRoomIfDone(bound.roomId);
            return;
        case 6523:
        case 6524:
        case 6525:
        case 6526:
            // The chair is the "chairman" role or a ManagerState above 0; anyone else is traced
            // and ignored.
            if (!sender || !sender->IsChair()) {
                KX_TRACE("kxserver meeting: group room command %u needs the chair.\n",
                         static_cast<unsigned>(id));
                return;
            }
            if (id == 6523) {
                CreateGroupRooms(live, *sender, cmd);
            } else if (id == 6524) {
                EnterGroupRoom(live, *sender, cmd);
            } else if (id == 6525) {
                CloseGroupRooms(live, *sender, cmd);  // may end `live` and `sender`
            } else {
                BackToMainRoom(live, *sender, cmd);
            }
            return;
        default:
            break;
    }
    // Handle may close the room or empty it, so the room is dropped afterwards when done.
    live.Handle(bound.userId, cmd);
    DropRoomIfDone(bound.roomId);
}

void MeetingService::OnClosed(const ConnectionPtr& connection) {
    // Tokens issued on this session move to the SeatBook's orphans instead of vanishing.
    seats_.Release(connection->Id());
    auto binding = bindings_.find(connection->Id());
    if (binding == bindings_.end()) {
        return;
    }
    const Binding bound = binding->second;
    // Erased before the room is touched, so a later login or close of this connection finds no
    // binding.
    bindings_.erase(binding);
    auto room = rooms_.find(bound.roomId);
    if (room == rooms_.end()) {
        return;
    }
    // The session ended without 6505: the network, most likely, and the client logs in again by
    // itself. An admitted user's place waits for it a while, unknown to the others.
    if (grace_.count() > 0 && timers_ && room->second->Hold(bound.userId, connection->Id())) {
        HoldSeat(bound.roomId, bound.userId);
        return;
    }
    room->second->Leave(bound.userId, connection->Id());
    DropRoomIfDone(bound.roomId);
}

void MeetingService::HoldSeat(uint32_t roomId, uint32_t userId) {
    const SeatKey seat{roomId, userId};
    KX_TRACE("kxserver room %u: user %u dropped; seat held for %g s.\n", roomId, userId,
             std::chrono::duration<double>(grace_).count());
    // Assigning replaces any earlier timer for the same room and user.
    holds_[seat] = timers_(grace_, [this, seat] { GraceOver(seat); });
}

void MeetingService::GraceOver(SeatKey seat) {
    // The hold is forgotten even when the room has already gone.
    holds_.erase(seat);
    auto room = rooms_.find(seat.first);
    if (room == rooms_.end()) {
        return;
    }
    // The room ends the held user's place, then the room is dropped if that left it empty.
    room->second->Release(seat.second);
    DropRoomIfDone(seat.first);
}

int MeetingService::CheckLogin(const TiXmlElement& cmd, const RoomDef*& room) const {
    room = FindRoomDef(static_cast<uint32_t>(FieldInt(cmd, "RoomID")));
    if (!room) {
        return result::kRoomNotFound;
    }
    // A room definition can carry a fixed refusal code, which every login to it receives.
    if (room->loginResult != result::kOk) {
        return room->loginResult;
    }
    // An empty password means none is asked for.
    if (!room->password.empty() && room->password != FieldText(cmd, "RoomPassword")) {
        return result::kWrongRoomPassword;
    }
    // A user who has a place in the room (kept since it dropped, say) takes no other.
    auto live = rooms_.find(room->id);
    // A user who already has a place takes it over rather than adding one, so the full check is
    // skipped. With maxUsers 10 and 10 present, one of them held, that user gets in again, while a
    // new user gets kRoomFull.
    const bool placed = live != rooms_.end() &&
                        live->second->HasPlace(static_cast<uint32_t>(FieldInt(cmd, "UserID")));
    if (!placed && Occupancy(room->id) >= static_cast<std::size_t>(room->maxUsers)) {
        return result::kRoomFull;
    }
    return result::kOk;
}

void MeetingService::Login(const ConnectionPtr& connection, const TiXmlElement& cmd) {
    const RoomDef* def = nullptr;
    int code = CheckLogin(cmd, def);
    std::optional<Seat> seat;
    if (code == result::kOk) {
        // The token is spent only by a login that passes every other check.
        seat = seats_.Take(FieldText(cmd, "Token"));
        if (!seat || seat->roomId != def->id ||
            seat->userId != static_cast<uint32_t>(FieldInt(cmd, "UserID"))) {
            code = result::kBadToken;
        }
    }
    KX_TRACE("kxserver meeting: room login to %d result %d.\n", FieldInt(cmd, "RoomID"), code);
    if (code != result::kOk) {
        TiXmlElement answer = NewCmd(6601);
        AddInt(answer, "Result", code);
        SendCmd(*connection, answer);
        return;
    }
    Participant user;
    user.userId = seat->userId;
    user.account = seat->account;
    user.role = seat->role;
    user.displayName = seat->displayName;
    // The name falls back from the seat to the client's UserName, then to e.g. "Guest 42".
    if (user.displayName.empty()) {
        user.displayName = FieldText(cmd, "UserName");
    }
    if (user.displayName.empty()) {
        user.displayName = "Guest " + std::to_string(user.userId);
    }
    // TerminalType defaults to 1 when the field is missing.
    user.terminalType = FieldInt(cmd, "TerminalType", 1);
    user.connection = connection;
    // Four independent credentials, one per relay or server that checks them.
    user.mediaCredential = NewMediaCredential();
    user.screenCredential = NewMediaCredential();
    user.fileCredential = NewMediaCredential();
    user.whiteboardCredential = NewMediaCredential();
    // Refused before Open, so an entry that cannot fit creates no live room and no binding; the
    // token stays spent.
    if (!LiveRoom::EntryFits(user)) {
        KX_TRACE("kxserver meeting: room login of user %u refused: its entry fits in no message.\n",
                 user.userId);
        TiXmlElement answer = NewCmd(6601);
        AddInt(answer, "Result", result::kOverLimit);
        SendCmd(*connection, answer);
        return;
    }

    LiveRoom& room = Open(*def);
    // A second login of the same user takes the first one's place over, whether its session is
    // still open (the server has not noticed it is gone) or the place is held since it dropped.
    for (auto b = bindings_.begin(); b != bindings_.end();) {
        const bool same = b->second.roomId == def->id && b->second.userId == user.userId;
        b = same ? bindings_.erase(b) : std::next(b);
    }
    // Cancels a pending grace, so GraceOver cannot release the user who just returned.
    holds_.erase(SeatKey{def->id, user.userId});
    bindings_[connection->Id()] = Binding{def->id, user.userId};
    room.Rejoin(std::move(user));
}

// ---- Group rooms ------------------------------------------------------------------------------

void MeetingService::CreateGroupRooms(LiveRoom& room, Participant& sender,
                                      const TiXmlElement& cmd) {
    // Counts the group rooms this room already has, so the cap holds across requests.
    const uint32_t mainRoom = room.Def().id;
    std::size_t open = static_cast<std::size_t>(
        std::count_if(groupRooms_.begin(), groupRooms_.end(),
                      [mainRoom](const auto& group) { return group.second.mainRoom == mainRoom; }));
    TiXmlElement created = NewCmd(6623);
    for (const TiXmlElement* info = cmd.FirstChildElement("RoomInfo"); info;
         info = info->NextSiblingElement("RoomInfo"), ++open) {
        if (open >= kMaxGroupRooms) {
            room.Refuse(sender, cmd, kTooManyGroupRooms.c_str());
            break;
        }
        // Copies the creating room's definition, so unset settings are inherited; the password is
        // cleared and the lock lifted.
        RoomDef def = room.Def();
        // Ids come from one counter shared by every room.
        def.id = nextGroupRoom_++;
        def.name = FieldText(*info, "Theme");
        def.password.clear();
        def.locked = false;
        def.maxUsers = FieldInt(*info, "MaxUserCount", def.maxUsers);
        // A missing, zero or negative MaxUserCount falls back to the creating room's limit.
        if (def.maxUsers <= 0) {
            def.maxUsers = room.Def().maxUsers;
        }
        // Only recorded here; a live room opens when the first invited user logs in.
        groupRooms_[def.id] = GroupRoom{def, sender.userId, mainRoom};

        TiXmlElement* out = AddChild(created, "RoomInfo");
        AddInt(*out, "RoomID", static_cast<int>(def.id));
        AddText(*out, "Theme", def.name);
        AddInt(*out, "Creator", static_cast<int>(sender.userId));
        AddInt(*out, "Duration", 0);
        AddInt(*out, "EnableJoin", FieldInt(*info, "EnableJoin", 1));
        AddInt(*out, "EnableLeave", FieldInt(*info, "EnableLeave", 1));
        AddInt(*out, "MaxUserCount", def.maxUsers);
    }
    // Nothing is broadcast when the first RoomInfo was already refused or none was given.
    if (created.FirstChildElement()) {
        room.SendToAll(created);
    }
}

const MeetingService::GroupRoom* MeetingService::OwnGroupRoom(const LiveRoom& room,
                                                              const Participant& sender,
                                                              const TiXmlElement& cmd,
                                                              uint32_t groupId) const {
    auto group = groupRooms_.find(groupId);
    if (group == groupRooms_.end()) {
        KX_TRACE("kxserver meeting: no group room %u.\n", groupId);
        return nullptr;
    }
    // Allowed when the group was created from this room, or when it is this room itself, which
    // lets a group room close itself from inside.
    if (group->second.mainRoom != room.Def().id && groupId != room.Def().id) {
        room.Refuse(sender, cmd, "a group room of another room");
        return nullptr;
    }
    return &group->second;
}

void MeetingService::EnterGroupRoom(LiveRoom& room, Participant& sender, const TiXmlElement& cmd) {
    const uint32_t groupId = static_cast<uint32_t>(FieldInt(cmd, "RoomID"));
    const GroupRoom* group = OwnGroupRoom(room, sender, cmd, groupId);
    if (!group) {
        return;
    }
    for (const TiXmlElement* u = cmd.FirstChildElement("User"); u;
         u = u->NextSiblingElement("User")) {
        Participant* user = room.Find(static_cast<uint32_t>(FieldInt(*u, "ID")));
        // Users who are not found or are held are skipped.
        if (!user || user->held) {
            continue;  // nobody to invite, or a session gone that could not hear it
        }
        // The seat names the group room, so Login accepts the token for that room only.
        Seat seat{groupId, user->userId, user->account, user->displayName, user->role};
        TiXmlElement invite = NewCmd(6624);
        AddInt(invite, "RoomID", static_cast<int>(groupId));
        AddText(invite, "RoomSrvNodeID", deployment_.serverNodeId);
        // The invited user's session holds the seat: the chair's invitations to others do not
        // count against it.
        AddText(invite, "Token", seats_.Issue(user->connection->Id(), seat));
        AddText(invite, "SrvAddr", self_.Link());
        AddInt(invite, "SrcUserID", static_cast<int>(sender.userId));
        AddInt(invite, "Right", FieldInt(*u, "Right"));
        AddText(invite, "Theme", group->def.name);
        AddInt(invite, "Creator", static_cast<int>(group->creator));
        room.SendTo(user->userId, invite);
    }
}

void MeetingService::CloseGroupRooms(LiveRoom& room, Participant& sender, const TiXmlElement& cmd) {
    // Every id is checked before anything closes, since closing may end `room`.
    const uint32_t fromRoom = room.Def().id;
    std::vector<uint32_t> closing;
    // The requesting room always hears of it, even when every id is refused.
    std::set<uint32_t> told = {fromRoom};
    for (const TiXmlElement* id = cmd.FirstChildElement("RoomID"); id;
         id = id->NextSiblingElement("RoomID")) {
        int value = 0;
        // Ids come from each RoomID element's "val" attribute; missing or non-integer values are
        // skipped.
        if (id->QueryIntAttribute("val", &value) != TIXML_SUCCESS) {
            continue;
        }
        const uint32_t groupId = static_cast<uint32_t>(value);
        if (const GroupRoom* group = OwnGroupRoom(room, sender, cmd, groupId)) {
            told.insert(group->mainRoom);
            closing.push_back(groupId);
        }
    }
    TiXmlElement closed = NewCmd(6625);
    for (uint32_t groupId : closing) {
        if (groupRooms_.erase(groupId) == 0) {
            continue;  // named twice, or closed with a room named before it
        }
        // Closes the group room's live room, then any group rooms made from it.
        CloseLiveRoom(groupId);
        CloseGroupRoomsOf(groupId);
        AddInt(closed, "RoomID", static_cast<int>(groupId));
    }
    if (!closed.FirstChildElement()) {
        return;
    }
    // The rooms that remain hear of it: the one the request came from and the main rooms.
    for (uint32_t roomId : told) {
        // Each room is looked up again, because the closing may have erased it, including `room`
        // when a group room closed itself.
        if (auto live = rooms_.find(roomId); live != rooms_.end()) {
            live->second->SendToAll(closed);
        }
    }
}

void MeetingService::CloseLiveRoom(uint32_t roomId) {
    auto live = rooms_.find(roomId);
    if (live == rooms_.end()) {
        return;
    }
    // Its users hear 6607 and their sessions end.
    live->second->CloseAll(0, "");
    // Bindings go after CloseAll has told the users, so these sessions' later commands and closes
    // find nothing.
    ForgetBindings(roomId);
    rooms_.erase(live);
    ForgetHolds(roomId);
}

void MeetingService::CloseGroupRoomsOf(uint32_t mainRoom) {
    // Group rooms may be created from group rooms: each room that ends is looked up in turn.
    std::vector<uint32_t> ended = {mainRoom};
    while (!ended.empty()) {
        const uint32_t from = ended.back();
        ended.pop_back();
        for (auto group = groupRooms_.begin(); group != groupRooms_.end();) {
            if (group->second.mainRoom != from) {
                ++group;
                continue;
            }
            const uint32_t groupId = group->first;
            // Erased before CloseLiveRoom, which does not touch groupRooms_, so the returned
            // iterator stays valid.
            group = groupRooms_.erase(group);
            KX_TRACE("kxserver meeting: group room %u closed with room %u.\n", groupId, from);
            CloseLiveRoom(groupId);
            ended.push_back(groupId);
        }
    }
}

void MeetingService::BackToMainRoom(LiveRoom& room, Participant& sender, const TiXmlElement& cmd) {
    TiXmlElement back = NewCmd(6626);
    AddInt(back, "SrcUserID", static_cast<int>(sender.userId));
    // The target comes from the UserID field; the message carries the sending chair's id.
    room.SendTo(static_cast<uint32_t>(FieldInt(cmd, "UserID")), back);
}

}  // namespace kxserver
