#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "Deployment.h"
#include "Participant.h"

#include <tinyxml.h>

namespace kxserver {

// A room while people are in it: its participants, the users waiting for admission, the room
// state, the role table and the simulated terminals. Only the meeting service drives it, on
// the service's thread.
class LiveRoom {
public:
    LiveRoom(RoomDef def, const Deployment& deployment);

    const RoomDef& Def() const { return def_; }
    bool Locked() const { return RoomState("Lock") != 0; }
    bool Closed() const { return closed_; }
    bool Empty() const { return participants_.empty() && waiting_.empty(); }
    std::size_t Size() const { return participants_.size() + waiting_.size(); }

    // A newcomer whose login was accepted: straight in, or waiting in a locked room.
    void Join(Participant newcomer);
    // Leaves (6505 or a dropped session): only the session that holds the seat counts.
    void Leave(uint32_t userId, uint64_t connectionId);
    // Ends a session that is being replaced by a new login of the same user.
    void Evict(uint32_t userId);

    // Tells everyone 6607 and ends every session of the room.
    void CloseAll(int reason, const std::string& description);

    // Every request of a user inside the room.
    void Handle(uint32_t userId, const TiXmlElement& cmd);

    Participant* Find(uint32_t userId);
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

    int RoomState(const std::string& name) const;
    void Admit(Participant newcomer);
    void AnnounceWaiting(Participant& chair);
    void Start(Participant& user);
    void Remove(uint32_t userId, bool closeSession);
    void CloseRoom(Participant& sender, const TiXmlElement& cmd);

    void SendLoginAnswer(Participant& user);
    void SendRoles(Participant& user);
    void SendProductFunctions(Participant& user);
    void SendTranslation(Participant& user);
    void WriteUser(TiXmlElement& parent, const Participant& user) const;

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
    void Refuse(const Participant& sender, const TiXmlElement& cmd, const char* why) const;

    RoomDef def_;
    const Deployment& deployment_;
    std::time_t startTime_;
    std::map<uint32_t, Participant> participants_;
    std::map<uint32_t, Participant> waiting_;
    std::vector<std::pair<std::string, int>> roomState_;
    std::vector<RoleDef> roles_;
    std::map<std::string, int> terminals_;  // callee number -> call state
    std::vector<TiXmlElement> pollings_;    // the video pollings set with 6533
    bool closed_ = false;
};

}  // namespace kxserver
