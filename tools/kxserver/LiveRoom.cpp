/*
 * Keeps one meeting room's live state and turns each XML command a member sends into replies and
 * fan-out messages. That state covers admitted and waiting users, per-user states and channels,
 * room-state fields, roles, held rights, the video polling list and simulated terminal calls. Join
 * either parks a newcomer behind the lock or calls Admit, which sends it the login answer, roles,
 * product functions and translations; its later 6517 reaches Start, which lists the present users
 * to it and announces it to the others. Handle tries the table of plain relays first, then one
 * handler per command id; handlers that change a user's entry build a copy and commit it only
 * through Accept. Remove, Leave, Hold, Release and Rejoin handle departures and returns, releasing
 * the user's rights and calls and telling the relay link through Left.
 */
#include "LiveRoom.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "CmdXml.h"
#include "ResultCode.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace kxserver {
namespace {

// User-state fields the room remembers from 6509 and gives to newcomers in 6602.
constexpr const char* kUserStateFields[] = {"DataState",    "DataSharerState", "VNCState",
                                            "VNCAudioID",   "MediaShareState", "AudioShareID",
                                            "VideoShareID", "AudioOutMute",    "ManagerState",
                                            "GroupState",   "LanCode"};

// Room-state fields of 6510/6610 and their values in a new room.
const std::vector<std::pair<std::string, int>> kRoomStateDefaults = {{"Lock", 0},
                                                                     {"Mode", 0},
                                                                     {"EnableChatMsgCheck", 0},
                                                                     {"EnableSendFile", 1},
                                                                     {"EnableKeepVideo", 0},
                                                                     {"EnableVoiceMotivation", 0},
                                                                     {"H323VideoMode", 0},
                                                                     {"EnableAssistUser", 1},
                                                                     {"ServerRecordStatus", 0},
                                                                     {"EnableMultiDataSharer", 1}};

// What the room keeps for one user at most.
constexpr std::size_t kMaxVideoChannels = 64;
// Caps on what one user holds: Accept checks the two channel counts, RoomForCalls the calls a user
// holds or would hold, and OperateRights the rights a single user may take.
constexpr std::size_t kMaxAudioChannels = 8;
constexpr std::size_t kMaxTerminalCalls = 64;
constexpr std::size_t kMaxRights = 64;
// Reasons traced by Refuse, built once from the caps so their text always matches the limits
// above.
const std::string kTooManyChannels =
    "more than " + std::to_string(kMaxVideoChannels) + " video channels";
const std::string kTooManyMicrophones =
    "more than " + std::to_string(kMaxAudioChannels) + " audio channels";
const std::string kTooManyCalls =
    "more than " + std::to_string(kMaxTerminalCalls) + " terminal calls";

// The permission names one role may hold: the client's table has 91 of its own.
constexpr std::size_t kMaxRolePermissions = 128;
// Traced when adding a permission to a role would push that role's list past the cap; the whole
// 6532 is then refused.
const std::string kTooManyPermissions =
    "a role would hold more than " + std::to_string(kMaxRolePermissions) + " permissions";

// The Operation of an audio or video channel in 6508 that removes it.
constexpr int kDeleteChannel = 3;

// Operations of 6530 that change who holds a right.
constexpr int kReleaseRight = 0;
// Any other Operation value is still answered with a 6630 broadcast, but no holder changes.
constexpr int kTakeRight = 1;

// Simulated terminal call states of 6745.
constexpr int kCallRinging = 1;
// CallTerminals stores new calls as ringing and AnswerCall as connected; a hang-up erases the call
// and broadcasts the released state to everyone, while ringing and connected go only to the user
// who asked.
constexpr int kCallConnected = 2;
constexpr int kCallReleased = 3;

// Exact, case-sensitive comparison of the element's tag with the given name.
bool Named(const TiXmlElement& e, const char* name) {
    return std::strcmp(e.Value(), name) == 0;
}

// The ids of the UserID children of a destination list.
void CollectUserIds(const TiXmlElement& list, std::set<uint32_t>& ids) {
    // Children whose val is missing or not an integer are skipped; a negative val is cast as is,
    // so -1 becomes 4294967295.
    for (const TiXmlElement* u = list.FirstChildElement("UserID"); u;
         u = u->NextSiblingElement("UserID")) {
        int value = 0;
        if (u->QueryIntAttribute("val", &value) == TIXML_SUCCESS) {
            ids.insert(static_cast<uint32_t>(value));
        }
    }
}

// One 6630 serves both as the broadcast after a change and as the refusal sent only to the asker;
// holder is the user named as taking or losing the right.
TiXmlElement RightsNotice(int result, int operation, const std::pair<int, int>& right,
                          uint32_t holder) {
    TiXmlElement out = NewCmd(6630);
    AddInt(out, "Result", result);
    AddInt(out, "Operation", operation);
    AddInt(out, "RightType", right.first);
    AddInt(out, "OccupiedUserID", static_cast<int>(holder));
    AddInt(out, "RightIndex", right.second);
    return out;
}

// A 6745 for one callee number; the callers below pass cause -1 with ringing and connected, 0 with
// a hang-up and kOverLimit with a refused answer.
TiXmlElement CallState(int state, int cause, const std::string& number, int callType) {
    TiXmlElement out = NewCmd(6745);
    AddInt(out, "CallState", state);
    AddInt(out, "ReleaseCause", cause);
    AddText(out, "CalleeNum", number);
    AddInt(out, "CallType", callType);
    return out;
}

// The audio or video channels (`kind`) of a 6508: a delete removes one, anything else adds or
// renames it.
void ApplyChannels(const TiXmlElement& cmd, const char* kind,
                   std::map<int, Participant::Channel>& channels) {
    // A delete of an unknown id does nothing; any other operation on an unknown id creates the
    // channel through operator[].
    for (const TiXmlElement* e = cmd.FirstChildElement(kind); e; e = e->NextSiblingElement(kind)) {
        const int id = FieldInt(*e, "ID");
        if (FieldInt(*e, "Operation") == kDeleteChannel) {
            channels.erase(id);
        } else {
            // Only the name changes here; the channel's state stays as last set by 6509. An empty
            // name hides a video channel in UserEntry.
            channels[id].name = FieldText(*e, "Name");
        }
    }
}

// The channel states of a 6509: channels come and go with 6508, so a state counts only for a
// channel the user has.
// A state for a channel the user never declared counts only for a microphone: clients set their
// microphone's state without declaring it (it has no name to show), and a newcomer must still
// learn that the user speaks. The room's bound on channels applies to it as to the others.
void ApplyChannelStates(const TiXmlElement& cmd, const char* kind,
                        std::map<int, Participant::Channel>& channels, bool undeclaredToo) {
    for (const TiXmlElement* e = cmd.FirstChildElement(kind); e; e = e->NextSiblingElement(kind)) {
        const int id = FieldInt(*e, "ID");
        if (auto channel = channels.find(id); channel != channels.end()) {
            channel->second.state = FieldInt(*e, "State");
        } else if (undeclaredToo) {
            // Creates a microphone with no name; UserEntry lists audio channels even unnamed, so a
            // newcomer still sees its state.
            channels[id].state = FieldInt(*e, "State");
        }
    }
}

// Writes one product function as an element named after it with val 1 or 0, then an Attr child
// holding each attribute as a text field, then its children recursively, so the definition's tree
// shape is kept in the 6639.
void WriteFunction(TiXmlElement& parent, const ProductFunctionDef& f) {
    TiXmlElement* e = AddChild(parent, f.name.c_str());
    e->SetAttribute("val", f.enabled ? 1 : 0);
    if (!f.attrs.empty()) {
        TiXmlElement* attr = AddChild(*e, "Attr");
        for (const auto& [name, value] : f.attrs) {
            AddText(*attr, name.c_str(), value);
        }
    }
    for (const ProductFunctionDef& child : f.children) {
        WriteFunction(*e, child);
    }
}

}  // namespace

// Room state starts from the defaults in their fixed order, which is also the order the login
// answer lists them in. Roles are copied, so 6532 changes never touch def_.
LiveRoom::LiveRoom(RoomDef def, const Deployment& deployment, MediaRelayLink relay)
    : def_(std::move(def)),
      deployment_(deployment),
      relay_(std::move(relay)),
      startTime_(std::time(nullptr)),
      roomState_(kRoomStateDefaults),
      roles_(def_.roles) {
    // Only Lock and EnableAssistUser come from the room definition; every other field keeps its
    // default.
    for (auto& [name, value] : roomState_) {
        if (name == "Lock") {
            value = def_.locked ? 1 : 0;
        } else if (name == "EnableAssistUser") {
            value = def_.assistUsers ? 1 : 0;
        }
    }
}

// A linear search over the ordered field list; a name not in it reads as 0.
int LiveRoom::RoomState(const std::string& name) const {
    for (const auto& [key, value] : roomState_) {
        if (key == name) {
            return value;
        }
    }
    return 0;
}

// Only admitted participants are found. Users waiting for admission live in waiting_, so Handle,
// SendTo and every handler that looks a user up ignore them.
Participant* LiveRoom::Find(uint32_t userId) {
    auto it = participants_.find(userId);
    return it == participants_.end() ? nullptr : &it->second;
}

const Participant* LiveRoom::Find(uint32_t userId) const {
    auto it = participants_.find(userId);
    return it == participants_.end() ? nullptr : &it->second;
}

// Drops the command silently when the user is absent or not Reachable, so callers need not check
// first.
void LiveRoom::SendTo(uint32_t userId, const TiXmlElement& cmd) {
    Participant* user = Find(userId);
    if (user && Reachable(*user)) {
        SendCmd(*user->connection, cmd);
    }
}

// Includes the sender itself; handlers that must not echo a command back use SendToOthers.
void LiveRoom::SendToAll(const TiXmlElement& cmd) {
    for (auto& [id, user] : participants_) {
        if (Reachable(user)) {
            SendCmd(*user.connection, cmd);
        }
    }
}

void LiveRoom::SendToOthers(const TiXmlElement& cmd, uint32_t except) {
    for (auto& [id, user] : participants_) {
        if (Reachable(user) && id != except) {
            SendCmd(*user.connection, cmd);
        }
    }
}

// ids is a set, so each receiver gets one copy, in ascending id order; the except id and absent
// users are skipped.
void LiveRoom::SendToEach(const TiXmlElement& cmd, const std::set<uint32_t>& ids, uint32_t except) {
    for (uint32_t id : ids) {
        if (id != except) {
            SendTo(id, cmd);
        }
    }
}

// ---- Joining and leaving ------------------------------------------------------------------

void LiveRoom::Join(Participant newcomer) {
    // A lock stops everyone but a chair. The newcomer replaces any earlier knock of the same id in
    // waiting_ and gets 6617. Every reachable chair then hears the whole queue again, not only the
    // new knock.
    if (Locked() && !newcomer.IsChair()) {
        const uint32_t id = newcomer.userId;
        // The reference into waiting_ is taken because newcomer is moved from; a std::map
        // reference stays valid across later inserts.
        Participant& waiting = waiting_[id] = std::move(newcomer);
        KX_TRACE("kxserver room %u: user %u waits for admission.\n", def_.id, id);
        SendCmd(*waiting.connection, NewCmd(6617));
        for (auto& [chairId, user] : participants_) {
            if (Reachable(user) && user.IsChair()) {
                AnnounceWaiting(user);
            }
        }
        return;
    }
    Admit(std::move(newcomer));
}

// Overwrites any participant with the same id, which is why Rejoin erases the old entry first. All
// four sends go to the newcomer only; the others learn of it in Start, after its 6517.
void LiveRoom::Admit(Participant newcomer) {
    const uint32_t id = newcomer.userId;
    Participant& user = participants_[id] = std::move(newcomer);
    KX_TRACE("kxserver room %u: user %u admitted.\n", def_.id, id);
    SendLoginAnswer(user);
    SendRoles(user);
    SendProductFunctions(user);
    SendTranslation(user);
}

// One 6604 per waiting user, so a chair always learns the full queue. NickName falls back to the
// display name when the account is empty, as in UserEntry.
void LiveRoom::AnnounceWaiting(Participant& chair) {
    for (auto& [id, waiting] : waiting_) {
        TiXmlElement knock = NewCmd(6604);
        AddInt(knock, "UserID", static_cast<int>(id));
        AddInt(knock, "Online", 1);
        AddText(knock, "DisplayName", waiting.displayName);
        AddText(knock, "NickName", waiting.account.empty() ? waiting.displayName : waiting.account);
        SendCmd(*chair.connection, knock);
    }
}

void LiveRoom::Start(Participant& user) {
    // A second 6517 from the same login sends nothing.
    if (user.started) {
        return;
    }
    // The users already present, in as many messages as their entries need.
    BatchSender present(*user.connection, 6602);
    // Users who are not KnownToOthers are left out of the list; when they start, their own 6602
    // reaches this user through SendToOthers.
    for (const auto& [id, other] : participants_) {
        if (id != user.userId && KnownToOthers(other)) {
            present.Add(UserEntry(other));
        }
    }
    present.Flush();
    // started is set only after the list went out, so the user never appears in its own list.
    user.started = true;
    // returning is set by Rejoin when the old entry had been announced. The flag is cleared here
    // so it counts for one start only.
    if (user.returning) {
        // The others know the user already: they heard its states go back as it returned.
        user.returning = false;
    } else {
        TiXmlElement entered = NewCmd(6602);
        entered.InsertEndChild(UserEntry(user));
        SendToOthers(entered, user.userId);
    }
    // A chair hears the waiting list when it starts, so it can admit those who knocked before it
    // arrived.
    if (user.IsChair()) {
        AnnounceWaiting(user);
    }
}

// Handles both waiting and admitted users. closeSession is false when the session already ended or
// is being replaced (Leave, Release). A held participant's connection is never closed here.
void LiveRoom::Remove(uint32_t userId, bool closeSession) {
    if (auto it = waiting_.find(userId); it != waiting_.end()) {
        if (closeSession) {
            it->second.connection->Close();
        }
        waiting_.erase(it);
        return;
    }
    auto it = participants_.find(userId);
    if (it == participants_.end()) {
        return;
    }
    // Read before the erase, so 6605 goes out only when the others had been told of the user.
    const bool wasStarted = KnownToOthers(it->second);
    if (closeSession && !it->second.held) {
        it->second.connection->Close();
    }
    participants_.erase(it);
    KX_TRACE("kxserver room %u: user %u left.\n", def_.id, userId);
    // The relay link hears of the departure before the remaining users get 6605.
    Left(userId);
    if (wasStarted) {
        TiXmlElement left = NewCmd(6605);
        AddInt(left, "UserID", static_cast<int>(userId));
        SendToAll(left);
    }
    // Rights and calls are dropped after the erase, so the release notices reach only those still
    // present.
    ReleaseRightsOf(userId);
    // Calls the user placed or answered are dropped silently: no 6745 release goes out for them,
    // unlike a hang-up.
    std::erase_if(terminals_, [userId](const auto& call) { return call.second.caller == userId; });
}

// Erases while iterating, using the iterator that erase returns. Each released right gets its own
// broadcast 6630 naming the former holder.
void LiveRoom::ReleaseRightsOf(uint32_t userId) {
    for (auto it = rights_.begin(); it != rights_.end();) {
        if (it->second != userId) {
            ++it;
            continue;
        }
        const RightKey right = it->first;
        it = rights_.erase(it);
        SendToAll(RightsNotice(result::kOk, kReleaseRight, right, userId));
    }
}

// Removes the user only when the stored session is the one that ended, so an old session's end
// cannot remove a newer login. Example: user 7 rejoins on connection 9; Leave(7, 3) for the old
// connection finds 9 and does nothing.
void LiveRoom::Leave(uint32_t userId, uint64_t connectionId) {
    auto holds = [&](const std::map<uint32_t, Participant>& users) {
        auto it = users.find(userId);
        return it != users.end() && it->second.connection->Id() == connectionId;
    };
    if (holds(participants_) || holds(waiting_)) {
        Remove(userId, false);
    }
}

// Keeps the place of a participant whose session ended. Returns false when the user is unknown,
// already held, or the connection is not the current one.
bool LiveRoom::Hold(uint32_t userId, uint64_t connectionId) {
    Participant* user = Find(userId);
    if (!user || user->held || user->connection->Id() != connectionId) {
        return false;
    }
    user->held = true;
    return true;
}

// Removes the user only if its entry is still held; an entry that Rejoin replaced in the meantime
// stays.
bool LiveRoom::Release(uint32_t userId) {
    const Participant* user = Find(userId);
    if (!user || !user->held) {
        return false;
    }
    KX_TRACE("kxserver room %u: user %u did not come back in time.\n", def_.id, userId);
    Remove(userId, false);
    return true;
}

// Handles a second login of the same user. When the user is not admitted, any waiting knock of the
// same id is ended with its session closed, and the newcomer then joins like anyone.
void LiveRoom::Rejoin(Participant newcomer) {
    const uint32_t id = newcomer.userId;
    auto old = participants_.find(id);
    if (old == participants_.end()) {
        Remove(id, true);  // a knock of the same user, still waiting, ends
        Join(std::move(newcomer));
        return;
    }
    // The return passes the lock when either the new login or the old entry is a chair.
    if (Locked() && !newcomer.IsChair() && !old->second.IsChair()) {
        // Coming back never passes a lock: the place goes, and the user knocks like anyone.
        KX_TRACE(
            "kxserver room %u: user %u is back but the room is locked: it leaves and waits "
            "for admission.\n",
            def_.id, id);
        Remove(id, true);
        Join(std::move(newcomer));
        return;
    }
    // The old entry is moved out before the erase, so its exceptions, language, states and
    // channels can still be copied and compared.
    Participant previous = std::move(old->second);
    participants_.erase(old);
    KX_TRACE("kxserver room %u: user %u is back: its new session takes its place over.\n", def_.id,
             id);
    // A held entry's connection is gone already. Otherwise the old session is still open and is
    // closed here, so only the new session speaks for the user.
    if (!previous.held) {
        previous.connection->Close();  // the server had not noticed it was gone
    }
    // The media, screen, file and whiteboard sessions of the old login end with it; the new
    // login's credentials are the ones that count from now on.
    Left(id);
    // What the chair decided for the user stays; what its client had set goes back to a
    // newcomer's, as the new client knows nothing of it, and the others hear the difference.
    newcomer.exceptions = previous.exceptions;
    // Only exceptions and language carry over; states and channels come from the new login, and
    // AnnounceRefresh broadcasts the difference.
    newcomer.language = previous.language;
    // Tells Start not to announce the user again, since the refresh below has already updated the
    // others.
    newcomer.returning = KnownToOthers(previous);
    if (newcomer.returning) {
        AnnounceRefresh(previous, newcomer);
    }
    // Rights held by the old login are released and broadcast; the new login must take them again.
    ReleaseRightsOf(id);
    // The old entry is erased, so Admit inserts fresh. The new login gets the full login sequence
    // and must send 6517 again.
    Admit(std::move(newcomer));
}

// Builds one 6609 holding each differing field group, each old channel whose state changed, and
// any new display name. It also builds one 6608 that deletes each old channel the new login lacks.
// Channels that only the new login has are not announced here.
void LiveRoom::AnnounceRefresh(const Participant& before, const Participant& after) {
    // Fields a client reads together go together.
    static const std::vector<std::vector<const char*>> kGroups = {
        {"DataState"},
        {"DataSharerState"},
        {"VNCState", "VNCAudioID"},
        {"MediaShareState", "AudioShareID", "VideoShareID"},
        {"AudioOutMute"},
        {"ManagerState"},
        {"GroupState"},
        {"LanCode"}};
    const int userId = static_cast<int>(after.userId);
    TiXmlElement states = NewCmd(6609);
    AddInt(states, "UserID", userId);
    AddInt(states, "SrcUserID", userId);
    bool statesDiffer = false;
    for (const auto& group : kGroups) {
        // A group goes out whole when any one of its fields differs. For example, a changed
        // AudioShareID also sends MediaShareState and VideoShareID.
        const bool differs = std::any_of(group.begin(), group.end(), [&](const char* field) {
            return before.State(field) != after.State(field);
        });
        if (differs) {
            for (const char* field : group) {
                AddInt(states, field, after.State(field));
            }
            statesDiffer = true;
        }
    }
    TiXmlElement devices = NewCmd(6608);
    AddInt(devices, "UserID", userId);
    bool devicesDiffer = false;
    // Each tuple pairs a tag with pointers to the old and the new channel map.
    for (const auto& [kind, was, now] : {std::tuple{"Audio", &before.audio, &after.audio},
                                         std::tuple{"Video", &before.video, &after.video}}) {
        for (const auto& [channelId, channel] : *was) {
            auto kept = now->find(channelId);
            // A channel the new login lacks counts as state 0, so a stream that was open is
            // reported closed.
            const int state = kept == now->end() ? 0 : kept->second.state;
            if (state != channel.state) {
                TiXmlElement* e = AddChild(states, kind);
                AddInt(*e, "ID", channelId);
                AddInt(*e, "State", state);
                statesDiffer = true;
            }
            if (kept == now->end()) {
                TiXmlElement* e = AddChild(devices, kind);
                AddInt(*e, "Operation", kDeleteChannel);
                AddInt(*e, "ID", channelId);
                AddText(*e, "Name", channel.name);
                devicesDiffer = true;
            }
        }
    }
    if (before.displayName != after.displayName) {
        TiXmlElement* info = AddChild(states, "Info");
        AddText(*info, "DisplayName", after.displayName);
        AddInt(*info, "SeatList", 1000);
        statesDiffer = true;
    }
    // States first: a stream that closes is no longer received before its channel goes.
    if (statesDiffer) {
        SendToOthers(states, after.userId);
    }
    if (devicesDiffer) {
        SendToOthers(devices, after.userId);
    }
}

// onLeft may be empty. Through it the relays end the user's media, screen, file and whiteboard
// sessions, as Rejoin relies on.
void LiveRoom::Left(uint32_t userId) const {
    if (relay_.onLeft) {
        relay_.onLeft(def_.id, userId);
    }
}

// ---- What a newcomer is told ----------------------------------------------------------------

void LiveRoom::SendLoginAnswer(Participant& user) {
    // Answers with kOk and the room's info: every room-state field in its fixed order, the
    // translation flag, the start and current time, and the RoomConfig values.
    TiXmlElement answer = NewCmd(6601);
    WBASELIB::XmlSetVersion(&answer, deployment_.meetingVersion.c_str());
    AddInt(answer, "Result", result::kOk);
    AddChild(answer, "DeptInfo");

    TiXmlElement* info = AddChild(answer, "RoomInfo");
    AddInt(*info, "RoomID", static_cast<int>(def_.id));
    AddText(*info, "Name", def_.name);
    AddInt(*info, "CompanyID", 0);
    for (const auto& [name, value] : roomState_) {
        AddInt(*info, name.c_str(), value);
    }
    AddInt(*info, "EnableMultiLanguage", def_.translations.empty() ? 0 : 1);
    // Both times are time_t values narrowed to int for the attribute.
    AddInt(*info, "StartTime", static_cast<int>(startTime_));
    AddInt(*info, "CurTime", static_cast<int>(std::time(nullptr)));
    TiXmlElement* config = AddChild(*info, "RoomConfig");
    for (const auto& [name, value] : def_.config) {
        AddInt(*config, name.c_str(), value);
    }
    if (!def_.layout.empty()) {
        config->SetAttribute("Layout", def_.layout.c_str());
    }

    TiXmlElement* av = AddChild(answer, "AVSetting");
    AddInt(*av, "UseSetting", 0);

    TiXmlElement* self = AddChild(answer, "UserInfo");
    AddText(*self, "Role", user.role);
    AddInt(*self, "UserLevel", 0);
    AddText(*self, "DisplayName", user.displayName);
    AddInt(*self, "SeatList", 1000);
    AddInt(*self, "CallRight", 0);
    AddInt(*self, "SuperManager", 0);
    AddInt(*self, "BuyServer", 0);

    TiXmlElement* permissions = AddChild(answer, "UserPermission");
    // Only the user's own exceptions go here; the role tables arrive separately in 6631.
    for (const auto& [name, state] : user.exceptions) {
        AddInt(*permissions, name.c_str(), state);
    }
    AddInt(answer, "SupportKSP", def_.supportKsp);
    // Configured servers are copied through, except the kinds the room's relays serve. AVServer is
    // copied only when the room has no audio or video, because then no relay AVServer is added.
    for (const ServiceServerDef& s : def_.servers) {
        if ((s.kind == "AVServer" && MediaEnabled()) || s.kind == "VNCServer" ||
            s.kind == "FilesServer" || s.kind == "WBDoc") {
            continue;  // the relays' own, below
        }
        TiXmlElement* server = AddChild(answer, s.kind.c_str());
        AddInt(*server, "AppID", s.appId);
        AddInt(*server, "CheckCode", s.checkCode);
        if (!s.addr.empty()) {
            AddText(*server, "Addr", s.addr);
        }
        if (!s.guid.empty()) {
            AddText(*server, "Guid", s.guid);
        }
    }
    if (MediaEnabled()) {
        // Each relay entry carries the user's own credential for that service, written out as its
        // Guid.
        AddRelayServer(answer, "AVServer", relay_.appId, user.mediaCredential);
    }
    // Screens are shared in every room, whatever its audio and video.
    AddRelayServer(answer, "VNCServer", relay_.screenAppId, user.screenCredential);
    // The shared file area too, with a credential of its own.
    AddRelayServer(answer, "FilesServer", relay_.filesAppId, user.fileCredential);
    AddRelayServer(answer, "WBDoc", relay_.whiteboardAppId, user.whiteboardCredential);
    SendCmd(*user.connection, answer);
}

bool LiveRoom::MediaEnabled() const {
    // True when RoomConfig sets EnableAudio or EnableVideo to a nonzero value; a config naming
    // neither means no media relay.
    return std::any_of(def_.config.begin(), def_.config.end(), [](const auto& field) {
        return (field.first == "EnableAudio" || field.first == "EnableVideo") && field.second != 0;
    });
}

// A configured server of the same kind supplies CheckCode and, when non-empty, the address.
// Otherwise CheckCode is 0 and the relay's own address is named. The AppID is always the relay's.
void LiveRoom::AddRelayServer(TiXmlElement& answer, const char* kind, uint16_t appId,
                              const platform::net::MediaCredential& credential) const {
    // A deployment that names the relay's address (behind a proxy, say) keeps it.
    auto configured = std::find_if(def_.servers.begin(), def_.servers.end(),
                                   [kind](const ServiceServerDef& s) { return s.kind == kind; });
    const bool hasConfigured = configured != def_.servers.end();
    TiXmlElement* server = AddChild(answer, kind);
    AddInt(*server, "AppID", appId);
    AddInt(*server, "CheckCode", hasConfigured ? configured->checkCode : 0);
    AddText(*server, "Addr",
            hasConfigured && !configured->addr.empty() ? configured->addr : relay_.addr);
    AddText(*server, "Guid", platform::net::MediaCredentialText(credential));
}

void LiveRoom::SendRoles(Participant& user) {
    SendCmd(*user.connection, RolesMessage(roles_));
}

// The whole role table in one 6631, closed by RoleEnd. The table is a parameter so RolePermissions
// can size a candidate table before committing it.
TiXmlElement LiveRoom::RolesMessage(const std::vector<RoleDef>& roles) {
    TiXmlElement message = NewCmd(6631);
    for (const RoleDef& role : roles) {
        TiXmlElement* e = AddChild(message, "Role");
        AddText(*e, "RoleCode", role.code);
        TiXmlElement* permissions = AddChild(*e, "Permissions");
        for (const auto& [name, state] : role.permissions) {
            AddInt(*permissions, name.c_str(), state);
        }
    }
    AddInt(message, "RoleEnd", 1);
    return message;
}

// All product functions in one 6639, closed by End.
void LiveRoom::SendProductFunctions(Participant& user) {
    TiXmlElement functions = NewCmd(6639);
    for (const ProductFunctionDef& f : def_.functions) {
        WriteFunction(functions, f);
    }
    AddInt(functions, "End", 1);
    SendCmd(*user.connection, functions);
}

// One Language element per configured translation, then End. It is sent even with no translations,
// carrying only End.
void LiveRoom::SendTranslation(Participant& user) {
    TiXmlElement translation = NewCmd(6641);
    for (const TranslationDef& t : def_.translations) {
        TiXmlElement* e = AddChild(translation, "Language");
        AddInt(*e, "UserID", t.userId);
        AddText(*e, "SrcCode", t.srcCode);
        AddText(*e, "SrcDesc", t.srcDesc);
        AddText(*e, "DstCode", t.dstCode);
        AddText(*e, "DstDesc", t.dstDesc);
    }
    AddInt(translation, "End", 1);
    SendCmd(*user.connection, translation);
}

// Wraps the entry in a 6602 exactly as Start's announcement does, so an entry that passes can be
// announced on its own.
bool LiveRoom::EntryFits(const Participant& user) {
    TiXmlElement message = NewCmd(6602);
    message.InsertEndChild(UserEntry(user));
    return FitsInFrame(message);
}

// DataState and VNCState are written first and skipped in the state loop, so each appears once.
// Name falls back to the display name. Audio channels go out even unnamed; video channels only
// when named.
TiXmlElement LiveRoom::UserEntry(const Participant& user) {
    TiXmlElement entry("User");
    AddInt(entry, "UserID", static_cast<int>(user.userId));
    AddInt(entry, "UserLevel", 0);
    AddText(entry, "DisplayName", user.displayName);
    AddInt(entry, "DataState", user.State("DataState"));
    AddInt(entry, "VNCState", user.State("VNCState"));
    AddText(entry, "Name", user.account.empty() ? user.displayName : user.account);
    AddText(entry, "Role", user.role);
    for (const auto& [name, value] : user.state) {
        if (name != "DataState" && name != "VNCState") {
            AddInt(entry, name.c_str(), value);
        }
    }
    if (!user.language.empty()) {
        AddText(entry, "Language", user.language);
    }
    for (const auto& [id, channel] : user.audio) {
        TiXmlElement* audio = AddChild(entry, "Audio");
        AddInt(*audio, "ID", id);
        AddInt(*audio, "State", channel.state);
        AddText(*audio, "Name", channel.name);
    }
    AddInt(entry, "DefVideoDevID", user.defVideoDevId);
    for (const auto& [id, channel] : user.video) {
        if (channel.name.empty()) {
            continue;
        }
        TiXmlElement* video = AddChild(entry, "Video");
        AddInt(*video, "ID", id);
        AddText(*video, "Name", channel.name);
        AddInt(*video, "State", channel.state);
    }
    AddInt(entry, "TerminalType", user.terminalType);
    TiXmlElement* permissions = AddChild(entry, "UserPermission");
    for (const auto& [name, state] : user.exceptions) {
        AddInt(*permissions, name.c_str(), state);
    }
    return entry;
}

// Commits a changed copy of a participant only if it stays within the channel caps and its entry
// still fits in a frame. On refusal the target is untouched and the reason is traced, with nothing
// sent. user and sender may be the same participant.
bool LiveRoom::Accept(Participant& user, Participant changed, const Participant& sender,
                      const TiXmlElement& cmd) const {
    if (changed.video.size() > kMaxVideoChannels) {
        Refuse(sender, cmd, kTooManyChannels.c_str());
        return false;
    }
    if (changed.audio.size() > kMaxAudioChannels) {
        Refuse(sender, cmd, kTooManyMicrophones.c_str());
        return false;
    }
    if (!EntryFits(changed)) {
        Refuse(sender, cmd, "the user's entry would fit in no message");
        return false;
    }
    user = std::move(changed);
    return true;
}

// ---- Requests inside the room ---------------------------------------------------------------

const LiveRoom::Relay* LiveRoom::FindRelay(uint16_t request) {
    // Commands answered by plain forwarding. Handle looks here before its switch, so an id in this
    // table never reaches the switch.
    static const Relay kRelays[] = {
        {6513, 6613, Audience::kOthers, false, false},   // layout
        {6514, 6614, Audience::kOthers, true, true},     // silence the meeting
        {6515, 6615, Audience::kDstUser, true, false},   // subtitle
        {6516, 6616, Audience::kDstUser, false, true},   // file offer
        {6519, 6619, Audience::kEveryone, true, false},  // watermark
        {6533, 6633, Audience::kEveryone, true, false},  // video polling
        {6550, 6650, Audience::kEveryone, true, false},  // stop the subtitle
    };
    for (const Relay& relay : kRelays) {
        if (relay.request == request) {
            return &relay;
        }
    }
    return nullptr;
}

// Only traces the refusal; any answer to the sender is left to the caller, and most handlers send
// none.
void LiveRoom::Refuse(const Participant& sender, const TiXmlElement& cmd, const char* why) const {
    KX_TRACE("kxserver room %u: command %u of user %u refused: %s.\n", def_.id,
             static_cast<unsigned>(CmdId(cmd)), sender.userId, why);
}

void LiveRoom::Handle(uint32_t userId, const TiXmlElement& cmd) {
    // Commands from users still waiting are dropped, because Find sees only admitted participants.
    Participant* found = Find(userId);
    if (!found) {
        return;  // still waiting for admission: nothing but the wait
    }
    Participant& sender = *found;
    const uint16_t id = CmdId(cmd);
    if (const Relay* relay = FindRelay(id)) {
        // Relays marked chair-only are refused to everyone else.
        if (relay->chairOnly && !sender.IsChair()) {
            Refuse(sender, cmd, "needs the chair");
            return;
        }
        RelayGeneric(sender, *relay, cmd);
        return;
    }
    switch (id) {
        case 6504:
            AdmitWaiting(sender, cmd);
            break;
        case 6506:
            Kick(sender, cmd);
            break;
        case 6507:
            CloseRoom(sender, cmd);
            break;
        case 6508:
            UserAv(sender, cmd);
            break;
        case 6509:
            UserState(sender, cmd);
            break;
        case 6510:
            RoomStateChange(sender, cmd);
            break;
        case 6511:
            ChairRights(sender, cmd);
            break;
        case 6512:
            Chat(sender, cmd);
            break;
        case 6517:
            Start(sender);
            break;
        case 6528: {
            // The department list is always empty: only its end marker goes back.
            TiXmlElement depts = NewCmd(6628);
            AddInt(depts, "DeptEnd", 1);
            SendCmd(*sender.connection, depts);
            break;
        }
        case 6530:
            OperateRights(sender, cmd);
            break;
        case 6532:
            RolePermissions(sender, cmd);
            break;
        case 6534:
            RoomData(sender, cmd);
            break;
        case 6535:
            UserPermissions(sender, cmd);
            break;
        case 6538:
            MultiSharer(sender, cmd);
            break;
        case 6540:
            Language(sender, cmd);
            break;
        case 6700:
            Transparent(sender, cmd);
            break;
        case 6741:
            CallTerminals(sender, cmd);
            break;
        case 6743:
            HangUpTerminals(sender, cmd);
            break;
        case 6746:
            AnswerCall(sender, cmd);
            break;
        default:
            // Ids with no handler are traced and otherwise ignored.
            KX_TRACE("kxserver room %u: command %u ignored.\n", def_.id, static_cast<unsigned>(id));
            break;
    }
}

void LiveRoom::RelayGeneric(Participant& sender, const Relay& relay, const TiXmlElement& cmd) {
    // The answer carries the request's children minus any SrcUserID the client sent. With
    // addSource, the sender's real id is put first instead.
    TiXmlElement out = NewCmd(relay.answer);
    if (relay.addSource) {
        AddInt(out, "SrcUserID", static_cast<int>(sender.userId));
    }
    CopyChildren(cmd, out, {"SrcUserID"});
    // A video polling relay is also remembered, replacing the previous list, so RoomData can hand
    // it to users who ask later.
    if (relay.request == 6533) {
        pollings_.clear();
        for (const TiXmlElement* p = cmd.FirstChildElement("VideoPolling"); p;
             p = p->NextSiblingElement("VideoPolling")) {
            pollings_.push_back(*p);
        }
    }
    switch (relay.audience) {
        case Audience::kEveryone:
            SendToAll(out);
            break;
        case Audience::kOthers:
            SendToOthers(out, sender.userId);
            break;
        case Audience::kSender:
            SendCmd(*sender.connection, out);
            break;
        case Audience::kDstUser: {
            // Receivers are the UserID children of the DstUser elements; 0 alone means everyone.
            std::set<uint32_t> receivers;
            for (const TiXmlElement* dst = cmd.FirstChildElement("DstUser"); dst;
                 dst = dst->NextSiblingElement("DstUser")) {
                CollectUserIds(*dst, receivers);
            }
            // For example, DstUser naming only 0 reaches everyone but the sender. Naming 0 and 5
            // goes through SendToEach, which reaches 5; id 0 finds nobody.
            if (receivers.empty() || receivers == std::set<uint32_t>{0}) {
                SendToOthers(out, sender.userId);
            } else {
                SendToEach(out, receivers, sender.userId);
            }
            break;
        }
    }
}

void LiveRoom::UserAv(Participant& sender, const TiXmlElement& cmd) {
    // A user may declare only its own devices.
    if (static_cast<uint32_t>(FieldInt(cmd, "UserID")) != sender.userId) {
        Refuse(sender, cmd, "not the sender's own devices");
        return;
    }
    // The changes are made on a copy, so a refused request leaves the stored channels as they
    // were.
    Participant changed = sender;
    ApplyChannels(cmd, "Audio", changed.audio);
    // DefVideoDevID keeps its value when the request omits it.
    changed.defVideoDevId = FieldInt(cmd, "DefVideoDevID", changed.defVideoDevId);
    ApplyChannels(cmd, "Video", changed.video);
    if (!Accept(sender, std::move(changed), sender, cmd)) {
        return;
    }
    TiXmlElement out = NewCmd(6608);
    // The request's children are forwarded as sent, not the stored result.
    CopyChildren(cmd, out);
    SendToOthers(out, sender.userId);
}

void LiveRoom::UserState(Participant& sender, const TiXmlElement& cmd) {
    const uint32_t target = static_cast<uint32_t>(FieldInt(cmd, "UserID"));
    Participant* user = Find(target);
    if (!user) {
        Refuse(sender, cmd, "unknown user");
        return;
    }
    if (target != sender.userId && !sender.IsChair()) {
        Refuse(sender, cmd, "another user's state needs the chair");
        return;
    }
    // Chair rights are handed out by the room (6511) or by a chair, never taken with 6509.
    const bool keepManager = sender.IsChair();
    // Works on a copy of the target, so Accept can refuse without side effects.
    Participant changed = *user;
    for (const char* field : kUserStateFields) {
        if (HasField(cmd, field) && (keepManager || std::strcmp(field, "ManagerState") != 0)) {
            changed.state[field] = FieldInt(cmd, field);
        }
    }
    // Microphones may get a state without being declared; video states count only for declared
    // channels.
    ApplyChannelStates(cmd, "Audio", changed.audio, true);
    ApplyChannelStates(cmd, "Video", changed.video, false);
    if (const TiXmlElement* info = cmd.FirstChildElement("Info")) {
        // An empty DisplayName is ignored, so a name cannot be blanked through 6509.
        if (const std::string name = FieldText(*info, "DisplayName"); !name.empty()) {
            changed.displayName = name;
        }
    }
    if (!Accept(*user, std::move(changed), sender, cmd)) {
        return;
    }
    TiXmlElement out = NewCmd(6609);
    // A non-chair's ManagerState is dropped from the broadcast, as it was from the stored state.
    if (keepManager) {
        CopyChildren(cmd, out, {"SrcUserID"});
    } else {
        CopyChildren(cmd, out, {"SrcUserID", "ManagerState"});
    }
    // The real sender id is added after the copy dropped the client's own.
    AddInt(out, "SrcUserID", static_cast<int>(sender.userId));
    // A private talk names who set it up.
    if (TiXmlElement* talk = out.FirstChildElement("PrivateTalk");
        talk && !HasField(*talk, "OptUserID")) {
        // The note is added only when the client named no OptUserID itself.
        AddInt(*talk, "OptUserID", static_cast<int>(sender.userId));
    }
    SendToAll(out);
}

void LiveRoom::RoomStateChange(Participant& sender, const TiXmlElement& cmd) {
    if (!sender.IsChair()) {
        Refuse(sender, cmd, "needs the chair");
        return;
    }
    // Fields the request omits keep their value, because the current one is FieldInt's default.
    // Fields outside the list are not stored but still reach everyone as copied children.
    const bool wasLocked = Locked();
    for (auto& [name, value] : roomState_) {
        value = FieldInt(cmd, name.c_str(), value);
    }
    TiXmlElement out = NewCmd(6610);
    AddInt(out, "SrcUserID", static_cast<int>(sender.userId));
    CopyChildren(cmd, out, {"SrcUserID"});
    SendToAll(out);
    // Only a change from locked to unlocked admits the queue. The admitted users still have to
    // send 6517 before the others hear of them.
    if (wasLocked && !Locked()) {
        // Unlocking the room lets everyone who was waiting in.
        std::map<uint32_t, Participant> waiting;
        // waiting_ is emptied by the swap before the admissions, so it is already empty when Admit
        // runs.
        waiting.swap(waiting_);
        for (auto& [id, user] : waiting) {
            Admit(std::move(user));
        }
    }
}

void LiveRoom::Chat(Participant& sender, const TiXmlElement& cmd) {
    // The message goes out in the sender's name whatever it names; naming another is traced.
    if (HasField(cmd, "SrcUserID") &&
        FieldInt(cmd, "SrcUserID", -1) != static_cast<int>(sender.userId)) {
        KX_TRACE("kxserver room %u: chat of user %u named SrcUserID %s; sent as from user %u.\n",
                 def_.id, sender.userId, FieldText(cmd, "SrcUserID").c_str(), sender.userId);
    }
    TiXmlElement out = NewCmd(6612);
    AddInt(out, "SrcUserID", static_cast<int>(sender.userId));
    CopyChildren(cmd, out, {"SrcUserID"});
    // With DstUserID 0 the chat reaches everyone, sender included. An id not in the room is
    // refused without an answer to the sender.
    const int dst = FieldInt(cmd, "DstUserID");
    if (dst == 0) {
        SendToAll(out);
    } else if (Find(static_cast<uint32_t>(dst))) {
        SendTo(static_cast<uint32_t>(dst), out);
    } else {
        Refuse(sender, cmd, "unknown receiver");
    }
}

void LiveRoom::Transparent(Participant& sender, const TiXmlElement& cmd) {
    // Relayed as is, so the sender it names must be the session's own user.
    if (static_cast<uint32_t>(FieldInt(cmd, "SrcUserID", -1)) != sender.userId) {
        Refuse(sender, cmd, "SrcUserID is not the sender");
        return;
    }
    // A DstUserList takes priority over DstUserID; an empty list reaches nobody.
    if (const TiXmlElement* list = cmd.FirstChildElement("DstUserList")) {
        std::set<uint32_t> receivers;
        CollectUserIds(*list, receivers);
        SendToEach(cmd, receivers, sender.userId);
        return;
    }
    if (!HasField(cmd, "DstUserID")) {
        Refuse(sender, cmd, "no destination");
        return;
    }
    const int dst = FieldInt(cmd, "DstUserID");
    // 0 means everyone else. Any other id goes to that user only and is dropped silently when that
    // user is absent.
    if (dst == 0) {
        SendToOthers(cmd, sender.userId);
    } else {
        SendTo(static_cast<uint32_t>(dst), cmd);
    }
}

void LiveRoom::AdmitWaiting(Participant& sender, const TiXmlElement& cmd) {
    if (!sender.IsChair()) {
        Refuse(sender, cmd, "needs the chair");
        return;
    }
    // The knock leaves the queue either way.
    auto it = waiting_.find(static_cast<uint32_t>(FieldInt(cmd, "UserID")));
    if (it == waiting_.end()) {
        Refuse(sender, cmd, "nobody waits under that id");
        return;
    }
    Participant user = std::move(it->second);
    waiting_.erase(it);
    // A nonzero Allow admits the user. Otherwise it gets a 6601 carrying kRefusedByChair, and its
    // session is closed.
    if (FieldInt(cmd, "Allow") != 0) {
        Admit(std::move(user));
        return;
    }
    KX_TRACE("kxserver room %u: user %u refused by the chair.\n", def_.id, user.userId);
    TiXmlElement refused = NewCmd(6601);
    AddInt(refused, "Result", result::kRefusedByChair);
    SendCmd(*user.connection, refused);
    user.connection->Close();
}

void LiveRoom::Kick(Participant& sender, const TiXmlElement& cmd) {
    const uint32_t target = static_cast<uint32_t>(FieldInt(cmd, "UserID"));
    if (!sender.IsChair()) {
        Refuse(sender, cmd, "needs the chair");
        return;
    }
    // A chair cannot kick itself, and only admitted users can be kicked.
    if (target == sender.userId || !Find(target)) {
        Refuse(sender, cmd, "no such user to kick");
        return;
    }
    TiXmlElement kicked = NewCmd(6606);
    AddInt(kicked, "KickID", static_cast<int>(target));
    AddInt(kicked, "UserID", static_cast<int>(sender.userId));
    // 6606 goes to everyone, the kicked user included, before Remove closes its session.
    SendToAll(kicked);
    Remove(target, true);
}

void LiveRoom::CloseRoom(Participant& sender, const TiXmlElement& cmd) {
    if (!sender.IsChair()) {
        Refuse(sender, cmd, "needs the chair");
        return;
    }
    KX_TRACE("kxserver room %u: closed by user %u.\n", def_.id, sender.userId);
    // Reason and Description are passed on to every member as given.
    CloseAll(FieldInt(cmd, "Reason"), FieldText(cmd, "Description"));
}

// Every participant and waiting user gets 6607 and is closed, unless held. Participants also go
// through Left. Both maps end empty and closed_ is set.
void LiveRoom::CloseAll(int reason, const std::string& description) {
    TiXmlElement closing = NewCmd(6607);
    AddInt(closing, "Reason", reason);
    AddText(closing, "Description", description);
    for (auto* users : {&participants_, &waiting_}) {
        for (auto& [id, user] : *users) {
            if (!user.held) {  // a held user's session is gone already
                SendCmd(*user.connection, closing);
                user.connection->Close();
            }
            if (users == &participants_) {
                Left(id);
            }
        }
        users->clear();
    }
    closed_ = true;
}

void LiveRoom::ChairRights(Participant& sender, const TiXmlElement& cmd) {
    const int right = FieldInt(cmd, "ChairRight");
    int answer = result::kOk;
    // A positive ChairRight asks for chair rights. The role "chairman" needs no password; anyone
    // else must match the room's password, so an empty configured password refuses them all. 0 or
    // less always passes this check.
    if (right > 0 && sender.role != "chairman" &&
        (def_.chairPassword.empty() || FieldText(cmd, "ChairPwd") != def_.chairPassword)) {
        answer = result::kWrongChairPassword;
    }
    // The manager state is part of the user's entry too.
    Participant changed = sender;
    changed.state["ManagerState"] = right;
    // Accept runs only after the password check passed; a refusal for size is answered as
    // kOverLimit.
    if (answer == result::kOk && !Accept(sender, std::move(changed), sender, cmd)) {
        answer = result::kOverLimit;
    }
    TiXmlElement reply = NewCmd(6611);
    AddInt(reply, "ChairRight", right);
    AddInt(reply, "Result", answer);
    // The sender gets its 6611 in every case; the 6609 broadcast follows only on success.
    SendCmd(*sender.connection, reply);
    if (answer != result::kOk) {
        return;
    }
    TiXmlElement state = NewCmd(6609);
    AddInt(state, "UserID", static_cast<int>(sender.userId));
    AddInt(state, "SrcUserID", static_cast<int>(sender.userId));
    AddInt(state, "ManagerState", right);
    SendToAll(state);
    // A sender who holds chair rights now hears the waiting list at once.
    if (sender.IsChair()) {
        AnnounceWaiting(sender);
    }
}

void LiveRoom::OperateRights(Participant& sender, const TiXmlElement& cmd) {
    // Whoever sends the request takes or gives back the right; the UserID it names counts for
    // nothing.
    const int operation = FieldInt(cmd, "Operation");
    const RightKey right{FieldInt(cmd, "RightType"), FieldInt(cmd, "RightIndex")};
    const auto refuse = [&](int code, const char* why) {
        Refuse(sender, cmd, why);
        SendCmd(*sender.connection, RightsNotice(code, operation, right, sender.userId));
    };
    const auto held = rights_.find(right);
    if (operation == kTakeRight) {
        if (held != rights_.end() && held->second != sender.userId) {
            refuse(result::kRightHeld, "another user holds the right");
            return;
        }
        // The cap counts only rights the sender already holds, and only taking a free right is
        // checked. Example: a user holding 64 rights may retake any of them, but not a 65th.
        const auto holds = [&](const auto& entry) { return entry.second == sender.userId; };
        if (held == rights_.end() && static_cast<std::size_t>(std::count_if(
                                         rights_.begin(), rights_.end(), holds)) >= kMaxRights) {
            refuse(result::kOverLimit, "the user holds too many rights");
            return;
        }
        rights_[right] = sender.userId;
        SendToAll(RightsNotice(result::kOk, operation, right, sender.userId));
        return;
    }
    if (operation == kReleaseRight) {
        if (held == rights_.end()) {
            refuse(result::kNotAllowed, "nobody holds the right");
            return;
        }
        // The holder or a chair may release. The notice names the former holder, even when the
        // chair released it.
        if (held->second != sender.userId && !sender.IsChair()) {
            refuse(result::kNotAllowed, "only its holder or the chair releases a right");
            return;
        }
        const uint32_t holder = held->second;
        rights_.erase(held);
        SendToAll(RightsNotice(result::kOk, operation, right, holder));
        return;
    }
    // The other operations change no holder.
    SendToAll(RightsNotice(result::kOk, operation, right, sender.userId));
}

// Every element with a val other than RoleCode is a permission change, applied to every role the
// request names. Unknown role codes are ignored. Example: RoleCode a, RoleCode b and Mic 1 set Mic
// to 1 in both roles.
void LiveRoom::RolePermissions(Participant& sender, const TiXmlElement& cmd) {
    if (!sender.IsChair()) {
        Refuse(sender, cmd, "needs the chair");
        return;
    }
    std::vector<std::size_t> named;  // the roles the request names, each once, in its order
    std::vector<std::pair<std::string, int>> changes;
    for (const TiXmlElement* e = cmd.FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* val = e->Attribute("val");
        if (!val) {
            continue;
        }
        if (!Named(*e, "RoleCode")) {
            changes.emplace_back(e->Value(), std::atoi(val));
            continue;
        }
        auto role = std::find_if(roles_.begin(), roles_.end(),
                                 [val](const RoleDef& r) { return r.code == val; });
        // For an unknown code the index equals roles_.size(); the check below keeps it out of
        // named.
        const auto index = static_cast<std::size_t>(role - roles_.begin());
        if (role != roles_.end() && std::find(named.begin(), named.end(), index) == named.end()) {
            named.push_back(index);
        }
    }
    // Every newcomer hears the whole table in one 6631, so a change it cannot carry is refused.
    std::vector<RoleDef> changed = roles_;
    for (std::size_t index : named) {
        auto& permissions = changed[index].permissions;
        for (const auto& change : changes) {
            const std::string& name = change.first;  // a structured binding cannot be captured
            auto p = std::find_if(permissions.begin(), permissions.end(),
                                  [&name](const auto& entry) { return entry.first == name; });
            if (p != permissions.end()) {
                p->second = change.second;
            } else if (permissions.size() < kMaxRolePermissions) {
                permissions.push_back(change);
            } else {
                Refuse(sender, cmd, kTooManyPermissions.c_str());
                return;
            }
        }
    }
    if (!FitsInFrame(RolesMessage(changed))) {
        Refuse(sender, cmd, "the role data would fit in no message");
        return;
    }
    roles_ = std::move(changed);
    // One 6632 per named role and change; for example, two roles with three changes make six
    // broadcasts.
    for (std::size_t index : named) {
        for (const auto& [name, state] : changes) {
            TiXmlElement out = NewCmd(6632);
            AddText(out, "RoleCode", roles_[index].code);
            AddInt(out, name.c_str(), state);
            SendToAll(out);
        }
    }
}

void LiveRoom::UserPermissions(Participant& sender, const TiXmlElement& cmd) {
    if (!sender.IsChair()) {
        Refuse(sender, cmd, "needs the chair");
        return;
    }
    const uint32_t target = static_cast<uint32_t>(FieldInt(cmd, "UserID"));
    Participant* user = Find(target);
    if (!user) {
        Refuse(sender, cmd, "unknown user");
        return;
    }
    Participant changed = *user;
    std::vector<std::pair<std::string, int>> changes;
    // Every child with a val except UserID is a change to the target's exceptions. A val of 2
    // erases the exception; any other val stores it.
    for (const TiXmlElement* e = cmd.FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* val = e->Attribute("val");
        if (!val || Named(*e, "UserID")) {
            continue;
        }
        const int state = std::atoi(val);
        if (state == 2) {
            changed.exceptions.erase(e->Value());
        } else {
            changed.exceptions[e->Value()] = state;
        }
        changes.emplace_back(e->Value(), state);
    }
    if (!Accept(*user, std::move(changed), sender, cmd)) {
        return;
    }
    // Each change is broadcast as its own 6635, a val of 2 included.
    for (const auto& [name, state] : changes) {
        TiXmlElement out = NewCmd(6635);
        AddInt(out, "UserID", static_cast<int>(target));
        AddInt(out, name.c_str(), state);
        SendToAll(out);
    }
}

void LiveRoom::RoomData(Participant& sender, const TiXmlElement& cmd) {
    // Answers only the sender. It sends the invite code when asked (the room id as text when none
    // is configured) and the polling list last relayed through 6533, closed by VideoPollingEnd.
    TiXmlElement out = NewCmd(6634);
    if (FieldInt(cmd, "InviteCode") != 0) {
        AddText(out, "InviteCode",
                def_.inviteCode.empty() ? std::to_string(def_.id) : def_.inviteCode);
    }
    if (FieldInt(cmd, "VideoPolling") != 0) {
        for (const TiXmlElement& polling : pollings_) {
            out.InsertEndChild(polling);
        }
        AddInt(out, "VideoPollingEnd", 1);
    }
    SendCmd(*sender.connection, out);
}

void LiveRoom::MultiSharer(Participant& sender, const TiXmlElement& cmd) {
    if (!sender.IsChair()) {
        Refuse(sender, cmd, "needs the chair");
        return;
    }
    // The flag is stored in the room state, so later login answers carry it; Force is passed
    // through without being stored.
    const int enable = FieldInt(cmd, "EnableMultiDataSharer");
    for (auto& [name, value] : roomState_) {
        if (name == "EnableMultiDataSharer") {
            value = enable;
        }
    }
    TiXmlElement out = NewCmd(6638);
    AddInt(out, "Result", result::kOk);
    AddInt(out, "EnableMultiDataSharer", enable);
    AddInt(out, "Force", FieldInt(cmd, "Force"));
    AddInt(out, "SrcUserID", static_cast<int>(sender.userId));
    SendToAll(out);
}

void LiveRoom::Language(Participant& sender, const TiXmlElement& cmd) {
    const uint32_t target = static_cast<uint32_t>(FieldInt(cmd, "UserID"));
    Participant* user = Find(target);
    // A user sets its own language, and a chair may set anyone's.
    if (!user || (target != sender.userId && !sender.IsChair())) {
        Refuse(sender, cmd, "not the sender's own language");
        return;
    }
    Participant changed = *user;
    changed.language = FieldText(cmd, "Language");
    if (!Accept(*user, std::move(changed), sender, cmd)) {
        return;
    }
    TiXmlElement out = NewCmd(6640);
    AddInt(out, "SrcUserID", static_cast<int>(sender.userId));
    AddInt(out, "UserID", static_cast<int>(target));
    // The broadcast carries the value stored after Accept. An empty language is left out of
    // UserEntry.
    AddText(out, "Language", user->language);
    SendToAll(out);
}

// ---- Simulated terminals: every call rings at once, is answered by 6746, released by 6743 ----

bool LiveRoom::RoomForCalls(uint32_t caller, const std::vector<std::string>& numbers) const {
    // Counts the calls the caller already holds, plus each requested number that is not already
    // its own. A number held by another user counts as new, since the caller would take it over.
    // Example: holding 62 and asking for three numbers, one its own, gives 64, which passes.
    std::size_t calls = 0;
    for (const auto& [number, call] : terminals_) {
        calls += call.caller == caller ? 1 : 0;
    }
    for (const std::string& number : numbers) {
        auto it = terminals_.find(number);
        calls += it == terminals_.end() || it->second.caller != caller ? 1 : 0;
    }
    return calls <= kMaxTerminalCalls;
}

void LiveRoom::CallTerminals(Participant& sender, const TiXmlElement& cmd) {
    const int callType = FieldInt(cmd, "CallType", 1);
    TiXmlElement answer = NewCmd(6742);
    // Duplicates are dropped for counting and calling, but the 6742 answer below echoes every
    // ReqCallInfo of the request, duplicates included.
    std::vector<std::string> numbers;  // each callee once, in the request's order
    std::set<std::string> seen;
    for (const TiXmlElement* call = cmd.FirstChildElement("ReqCallInfo"); call;
         call = call->NextSiblingElement("ReqCallInfo")) {
        const std::string number = FieldText(*call, "CalleeNum");
        if (seen.insert(number).second) {
            numbers.push_back(number);
        }
    }
    if (!RoomForCalls(sender.userId, numbers)) {
        Refuse(sender, cmd, kTooManyCalls.c_str());
        AddInt(answer, "OprResult", result::kOverLimit);
        AddInt(answer, "CallType", callType);
        SendCmd(*sender.connection, answer);
        return;
    }
    AddInt(answer, "OprResult", result::kOk);
    for (const TiXmlElement* call = cmd.FirstChildElement("ReqCallInfo"); call;
         call = call->NextSiblingElement("ReqCallInfo")) {
        TiXmlElement* info = AddChild(answer, "ReqCallInfo");
        AddInt(*info, "CalleeUserID", FieldInt(*call, "CalleeUserID"));
        AddText(*info, "CalleeNum", FieldText(*call, "CalleeNum"));
    }
    AddInt(answer, "CallType", callType);
    SendCmd(*sender.connection, answer);
    // Each call rings at once and stays ringing until it is answered or hung up. A number held by
    // another user is reassigned to the sender here.
    for (const std::string& number : numbers) {
        terminals_[number] = TerminalCall{sender.userId, kCallRinging};
        SendCmd(*sender.connection, CallState(kCallRinging, -1, number, callType));
    }
}

void LiveRoom::HangUpTerminals(Participant& sender, const TiXmlElement& cmd) {
    const int callType = FieldInt(cmd, "CallType", 1);
    for (const TiXmlElement* list = cmd.FirstChildElement("ReqCallList"); list;
         list = list->NextSiblingElement("ReqCallList")) {
        for (const TiXmlElement* num = list->FirstChildElement("CalleeNum"); num;
             num = num->NextSiblingElement("CalleeNum")) {
            // Every CalleeNum gets its own 6744. An unknown number is answered with kNotAllowed
            // without a trace; another user's call is refused and traced.
            const char* val = num->Attribute("val");
            const std::string number = val ? val : "";
            auto it = terminals_.find(number);
            // A call is hung up by the user who placed or answered it, or by the chair.
            const bool mayHangUp =
                it != terminals_.end() && (it->second.caller == sender.userId || sender.IsChair());
            if (it != terminals_.end() && !mayHangUp) {
                Refuse(sender, cmd, "another user's call");
            }
            TiXmlElement answer = NewCmd(6744);
            AddInt(answer, "OprResult", mayHangUp ? result::kOk : result::kNotAllowed);
            AddText(answer, "CalleeNum", number);
            AddInt(answer, "CallType", callType);
            SendCmd(*sender.connection, answer);
            if (mayHangUp) {
                terminals_.erase(it);
                // The release goes to everyone, not only to the user who hung up.
                SendToAll(CallState(kCallReleased, 0, number, callType));
            }
        }
    }
}

void LiveRoom::AnswerCall(Participant& sender, const TiXmlElement& cmd) {
    // The call is keyed by the caller's user id as text, for example 42 becomes "42", and
    // afterwards belongs to the answering user.
    const std::string caller = std::to_string(FieldInt(cmd, "CallerUserID"));
    const int callType = FieldInt(cmd, "CallType", 1);
    // Over the cap, the answering user alone gets a released state carrying kOverLimit as its
    // cause, and nothing is stored.
    if (!RoomForCalls(sender.userId, {caller})) {
        Refuse(sender, cmd, kTooManyCalls.c_str());
        SendCmd(*sender.connection, CallState(kCallReleased, result::kOverLimit, caller, callType));
        return;
    }
    terminals_[caller] = TerminalCall{sender.userId, kCallConnected};
    SendCmd(*sender.connection, CallState(kCallConnected, -1, caller, callType));
}

}  // namespace kxserver
