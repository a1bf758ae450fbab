#include "ServiceRouter.h"

#include "CmdXml.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace kxserver {

ServiceRouter::ServiceRouter(Deployment deployment, AppIds apps, ServerAddress self,
                             SeatBook::Settings seats)
    : deployment_(std::move(deployment)),
      apps_(apps),
      seats_(std::move(seats)),
      entrance_(deployment_),
      front_(deployment_, seats_, self),
      meeting_(deployment_, seats_, self) {}

IAppService* ServiceRouter::Service(uint16_t appId) {
    if (appId == apps_.entrance) {
        return &entrance_;
    }
    if (appId == apps_.front) {
        return &front_;
    }
    if (appId == apps_.meeting) {
        return &meeting_;
    }
    return nullptr;
}

const char* ServiceRouter::AppName(uint16_t appId) const {
    if (appId == apps_.entrance) {
        return "entrance";
    }
    if (appId == apps_.front) {
        return "front";
    }
    return appId == apps_.meeting ? "meeting" : "unknown";
}

void ServiceRouter::OnOpened(const ConnectionPtr& connection, uint16_t appId) {
    if (Accepts(appId)) {
        sessions_[connection->Id()] = appId;
        KX_TRACE("kxserver session:%llu opened for the %s server.\n",
                 static_cast<unsigned long long>(connection->Id()), AppName(appId));
    }
}

bool ServiceRouter::OnText(const ConnectionPtr& connection, const char* text, std::size_t length) {
    TiXmlElement cmd("cmd");
    uint16_t id = 0;
    if (length > 65535 || !WBASELIB::XmlParseCmd(&cmd, text, static_cast<int>(length)) ||
        !WBASELIB::XmlGetCmdId(&cmd, &id)) {
        KX_TRACE("kxserver session:%llu malformed message refused.\n",
                 static_cast<unsigned long long>(connection->Id()));
        return false;
    }
    OnMessage(connection, cmd);
    return true;
}

void ServiceRouter::OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) {
    auto it = sessions_.find(connection->Id());
    if (it == sessions_.end()) {
        return;
    }
    LogReceived(AppName(it->second), *connection, cmd);
    uint16_t id = 0;
    if (hook_ && WBASELIB::XmlGetCmdId(&cmd, &id) && !hook_(AppName(it->second), id)) {
        KX_TRACE("kxserver session:%llu dropped before command %u.\n",
                 static_cast<unsigned long long>(connection->Id()), static_cast<unsigned>(id));
        connection->Close();
        return;
    }
    Service(it->second)->OnMessage(connection, cmd);
}

void ServiceRouter::OnClosed(const ConnectionPtr& connection) {
    auto it = sessions_.find(connection->Id());
    if (it == sessions_.end()) {
        return;
    }
    IAppService* service = Service(it->second);
    sessions_.erase(it);
    KX_TRACE("kxserver session:%llu closed.\n", static_cast<unsigned long long>(connection->Id()));
    service->OnClosed(connection);
}

}  // namespace kxserver
