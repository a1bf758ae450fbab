#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Deployment.h"
#include "IAppService.h"
#include "SeatBook.h"
#include "ServerAddress.h"

namespace kxserver {

// The front server: user login (30000), the account's rooms (30002), a seat in a room with a
// token for the meeting server (30004); 30006, 30008 and 30010 are accepted without answer.
class FrontService : public IAppService {
public:
    FrontService(const Deployment& deployment, SeatBook& seats, ServerAddress meetingServer)
        : deployment_(deployment), seats_(seats), meetingServer_(std::move(meetingServer)) {}

    void OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) override;
    void OnClosed(const ConnectionPtr& connection) override;

private:
    struct Login {
        bool loggedIn = false;
        const AccountDef* account = nullptr;  // none for an anonymous login
        std::string anonymousName;
    };

    void UserLogin(IConnection& connection, Login& login, const TiXmlElement& cmd);
    void RoomList(IConnection& connection, const Login& login);
    void LoginRoom(IConnection& connection, const Login& login, const TiXmlElement& cmd);
    int CheckSeat(const Login& login, const RoomDef* room, const std::string& password) const;

    const Deployment& deployment_;
    SeatBook& seats_;
    ServerAddress meetingServer_;
    std::map<uint64_t, Login> logins_;
};

}  // namespace kxserver
