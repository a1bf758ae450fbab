#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Deployment.h"
#include "Participant.h"

#include <tinyxml.h>

namespace kxserver {

// Where the room's users reach the media relay (named in the login answer's "AVServer" when the
// room enables audio or video) and the screen-sharing relay (its "VNCServer", in every room),
// and whom the room tells when a user is no longer in it.
struct MediaRelayLink {
    uint16_t appId = 0;
    std::string addr;  // "tcp:HOST:PORT;", both relays'
    std::function<void(uint32_t roomId, uint32_t userId)> onLeft;
    uint16_t screenAppId = 0;
    uint16_t filesAppId = 0;  // the file server ("FilesServer", in every room)
    uint16_t whiteboardAppId = 0;  // the whiteboard server's ("WBDoc", in every room)
};

// A room while people are in it: its participants, the users waiting for admission, the room
// state, the role table, the operate rights and the simulated terminals. Only the meeting
// service drives it, on the service's thread.
class LiveRoom {
public:
    LiveRoom(RoomDef def, const Deployment& deployment, MediaRelayLink relay = {});

    const RoomDef& Def() const { return def_; }
    bool Locked() const { return RoomState("Lock") != 0; }
    bool Closed() const { return closed_; }
    bool Empty() const { return participants_.empty() && waiting_.empty(); }
    std::size_t Size() const { return participants_.size() + waiting_.size(); }

    // A newcomer whose login was accepted: straight in, or waiting in a locked room.
    void Join(Participant newcomer);
    // A login of a user who may have a place in the room already (its session still open, or
    // held since it dropped). An admitted user's new session takes the place over: the old one
    // is closed, the others hear neither a leave nor an entry, only the user's states going
    // back to a newcomer's. In a room locked now only the chair does so; anyone else leaves
    // as usual and waits for admission. Otherwise as Join.
    void Rejoin(Participant newcomer);
    // Leaves (6505 or a dropped session): only the session that holds the seat counts.
    void Leave(uint32_t userId, uint64_t connectionId);
    // Keeps the place of an admitted user whose session `connectionId` dropped: the others hear
    // nothing, the user keeps its states and rights. False when there is no such place to keep
    // (the user was waiting for admission, or the session holds none).
    bool Hold(uint32_t userId, uint64_t connectionId);
    // The user did not come back to its held place: it leaves. False when no place was held.
    bool Release(uint32_t userId);
    // Whether the user is in the room or waiting for admission.
    bool HasPlace(uint32_t userId) const {
        return participants_.count(userId) != 0 || waiting_.count(userId) != 0;
    }

    // Tells everyone 6607 and ends every session of the room.
    void CloseAll(int reason, const std::string& description);

    // Every request of a user inside the room.
    void Handle(uint32_t userId, const TiXmlElement& cmd);

    // Whether a 6602 announcing this user fits in a frame. The room refuses every change that
    // would make it too large, so that newcomers always hear of everyone.
    static bool EntryFits(const Participant& user);

    // Traces that a request of `sender` was refused, and why; the request changes nothing.
    void Refuse(const Participant& sender, const TiXmlElement& cmd, const char* why) const;

    Participant* Find(uint32_t userId);
    const Participant* Find(uint32_t userId) const;
    void SendTo(uint32_t userId, const TiXmlElement& cmd);
    void SendToAll(const TiXmlElement& cmd);
    void SendToOthers(const TiXmlElement& cmd, uint32_t except);

private:
    enum class Audience { kEveryone, kOthers, kSender, kDstUser };
    struct Relay {
        uint16_t request;
        uint16_t answer;
        Audience audience;
        bool chairOnly;
        bool addSource;
    };
    static const Relay* FindRelay(uint16_t request);

    using RightKey = std::pair<int, int>;  // RightType, RightIndex
    struct TerminalCall {
        uint32_t caller = 0;  // the user who placed or answered it
        int state = 0;
    };

    int RoomState(const std::string& name) const;
    void Admit(Participant newcomer);
    void AnnounceWaiting(Participant& chair);
    void Start(Participant& user);
    // Tells the others how `before`, the user as they know it, becomes `after` on a takeover.
    void AnnounceRefresh(const Participant& before, const Participant& after);
    // Whether the others know of the user: it started, or took over the place of a session
    // that had.
    static bool KnownToOthers(const Participant& user) { return user.started || user.returning; }
    // Whether messages of the room go to the user now.
    static bool Reachable(const Participant& user) { return user.started && !user.held; }
    void Remove(uint32_t userId, bool closeSession);
    void ReleaseRightsOf(uint32_t userId);
    void CloseRoom(Participant& sender, const TiXmlElement& cmd);
    // Once to each user of the room among `ids`, never to `except`.
    void SendToEach(const TiXmlElement& cmd, const std::set<uint32_t>& ids, uint32_t except);

    void SendLoginAnswer(Participant& user);
    bool MediaEnabled() const;
    // A relay of the room for `user` as the element `kind`: the relay's id and address, the
    // user's credential for it.
    void AddRelayServer(TiXmlElement& answer, const char* kind, uint16_t appId,
                        const platform::net::MediaCredential& credential) const;
    // Tells the relay that `userId` is no longer in the room.
    void Left(uint32_t userId) const;
    void SendRoles(Participant& user);
    void SendProductFunctions(Participant& user);
    void SendTranslation(Participant& user);
    static TiXmlElement UserEntry(const Participant& user);
    // The role table as a newcomer hears it (6631).
    static TiXmlElement RolesMessage(const std::vector<RoleDef>& roles);
    // Stores `changed` as `user` unless it passes what the room keeps for one user; a refused
    // change is traced and leaves the record as it was.
    bool Accept(Participant& user, Participant changed, const Participant& sender,
                const TiXmlElement& cmd) const;

    void RelayGeneric(Participant& sender, const Relay& relay, const TiXmlElement& cmd);
    void UserState(Participant& sender, const TiXmlElement& cmd);
    void UserAv(Participant& sender, const TiXmlElement& cmd);
    void RoomStateChange(Participant& sender, const TiXmlElement& cmd);
    void Chat(Participant& sender, const TiXmlElement& cmd);
    void Transparent(Participant& sender, const TiXmlElement& cmd);
    void AdmitWaiting(Participant& sender, const TiXmlElement& cmd);
    void Kick(Participant& sender, const TiXmlElement& cmd);
    void ChairRights(Participant& sender, const TiXmlElement& cmd);
    void OperateRights(Participant& sender, const TiXmlElement& cmd);
    void RolePermissions(Participant& sender, const TiXmlElement& cmd);
    void UserPermissions(Participant& sender, const TiXmlElement& cmd);
    void RoomData(Participant& sender, const TiXmlElement& cmd);
    void MultiSharer(Participant& sender, const TiXmlElement& cmd);
    void Language(Participant& sender, const TiXmlElement& cmd);
    void CallTerminals(Participant& sender, const TiXmlElement& cmd);
    void HangUpTerminals(Participant& sender, const TiXmlElement& cmd);
    void AnswerCall(Participant& sender, const TiXmlElement& cmd);
    // Whether `caller` may hold the calls to `numbers` (distinct) besides those it holds.
    bool RoomForCalls(uint32_t caller, const std::vector<std::string>& numbers) const;

    RoomDef def_;
    const Deployment& deployment_;
    MediaRelayLink relay_;
    std::time_t startTime_;
    std::map<uint32_t, Participant> participants_;
    std::map<uint32_t, Participant> waiting_;
    std::vector<std::pair<std::string, int>> roomState_;
    std::vector<RoleDef> roles_;
    std::map<RightKey, uint32_t> rights_;            // -> the user who holds it
    std::map<std::string, TerminalCall> terminals_;  // by callee number
    std::vector<TiXmlElement> pollings_;             // the video pollings set with 6533
    bool closed_ = false;
};

}  // namespace kxserver
