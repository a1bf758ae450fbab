#pragma once

#include <atomic>
#include <memory>

#include "core/IAppComponent.h"
#include "core/IAppConfig.h"
#include "core/PumpHandler.h"
#include "session/ServerMsgProcessor.h"
#include "startup/IEntranceServerAction.h"
#include "records/ServerParam.h"
#include "startup/StartupCodes.h"

namespace meetingcore {

// One query to an entrance server at a time: opens a session, sends 1000, reads 1100, closes
// the session and tells the observers. Lives on its owner's pump: every operation and every
// observer call runs there.
class EntranceServer final : public ActionBase<IEntranceServerAction> {
public:
    // `config` gives the product configuration (its defaults when none).
    EntranceServer(IAppComponent* app, IAppConfig* config, PumpHandler* owner);
    EntranceServer(const EntranceServer&) = delete;
    EntranceServer& operator=(const EntranceServer&) = delete;
    ~EntranceServer() override;

    bool SetEntranceServerInfo(const WBASELIB::WString& link) override;
    bool SetEntranceServerInfo(const WBASELIB::WString& address, int port) override;
    int Connect() override;
    void Cancel() override;

    int GetLoginState() const { return m_login_state; }
    ServerParam GetServerParam() const { return serverParam_; }

private:
    ProductConfig Product() const;
    ServerParam FreshServerParam(const WBASELIB::WString& address, int port) const;
    int DoConnect();
    bool CreateEntranceServerSession();
    void QueryServer();
    void OnSesionEvent(int type, SessionData* data);
    void OnEntranceServerMessage(const SessionData& data);
    void ReportError(int reason);

    IAppConfig* config_;
    std::atomic<int> m_login_state{LS_NONE};
    ServerParam serverParam_;
    std::unique_ptr<ServerMsgProcessor> processor_;
};

}  // namespace meetingcore
