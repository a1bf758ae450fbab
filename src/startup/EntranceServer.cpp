/*
 * Runs one entrance-server query per session. Connect opens a session through the message
 * processor, or queries at once over a session that is still open. The session's created event
 * sends the query, and the first data event is read as the answer, after which the session is
 * closed. m_login_state moves from LS_NONE through LS_CONNECT_ENTRANCE and LS_QUERY_SERVER to
 * LS_SERVER_QUERIED or LS_ENTRANCE_ERROR. It returns to LS_NONE once an answer, a failure or a
 * close of the current session is handled. Server settings can be changed only while the state is
 * LS_NONE.
 */
#include "startup/EntranceServer.h"

#include "base/TextConv.h"
#include "base/Trace.h"
#include "protocol/EntranceServerProtocol.h"
#include "protocol/EntranceServerEventProcess.h"

namespace meetingcore {

using WBASELIB::ToUtf8;
using WBASELIB::WString;

EntranceServer::EntranceServer(IAppComponent* app, IAppConfig* config, PumpHandler* owner)
    : config_(config),
      processor_(
          std::make_unique<ServerMsgProcessor>(std::make_unique<EntranceServerEventProcess>())) {
    processor_->Init(app, owner);
}

EntranceServer::~EntranceServer() {
    processor_.reset();
    ClearNotify();
}

ProductConfig EntranceServer::Product() const {
    // Without an application configuration, a default-constructed ProductConfig supplies the AppID
    // and the default servers.
    return config_ ? config_->CopyProductConfig() : ProductConfig{};
}

ServerParam EntranceServer::FreshServerParam(const WString& address, int port) const {
    const ProductConfig product = Product();
    ServerParam param;
    param.AppID = product.EntranceSrvAppID;
    // An explicit server needs both an address and a non-zero port; an address with port 0 falls
    // back to every configured default server, each on kDefaultServerPort.
    if (!address.empty() && port != 0) {
        param.Servers.push_back({port, address});
    } else {
        for (const WString& server : product.DefaultServers) {
            param.Servers.push_back({kDefaultServerPort, server});
        }
    }
    return param;
}

bool EntranceServer::SetEntranceServerInfo(const WString& address, int port) {
    KX_TRACE("%s()\n", "meetingcore::EntranceServer::SetEntranceServerInfo");
    KX_TRACE("[%s,%d].\n", ToUtf8(address).c_str(), port);
    if (m_login_state != LS_NONE) {
        KX_TRACE("m_login_state != LS_NONE.\n");
        return false;
    }
    // Any open session is closed first, so the next Connect creates one against the new settings.
    processor_->Closed();
    ServerParam param = FreshServerParam(address, port);
    // The link is built into the fresh parameters straight away; its result is not checked, and
    // Connect still accepts the parameters when they hold servers.
    BuildServerLink(param);
    serverParam_ = std::move(param);
    return true;
}

bool EntranceServer::SetEntranceServerInfo(const WString& link) {
    KX_TRACE("%s()\n", "meetingcore::EntranceServer::SetEntranceServerInfo");
    KX_TRACE("[%s].\n", ToUtf8(link).c_str());
    if (m_login_state != LS_NONE) {
        KX_TRACE("m_login_state != LS_NONE.\n");
        return false;
    }
    processor_->Closed();
    // A given link is used as it is; without one the configured servers are, their link being
    // built when connecting.
    ServerParam param = FreshServerParam(WString(), 0);
    // A given link replaces the default servers; an empty link keeps them and leaves Link empty
    // for CreateEntranceServerSession to build.
    if (!link.empty()) {
        param.Servers.clear();
    }
    param.Link = link;
    serverParam_ = std::move(param);
    return true;
}

int EntranceServer::Connect() {
    KX_TRACE("%s()\n", "meetingcore::EntranceServer::Connect");
    // Any state past LS_NONE means a query is already under way.
    if (m_login_state > LS_NONE) {
        KX_TRACE("m_login_state >= LS_CONNECT_ENTRANCE.\n");
        return LPE_BUSY;
    }
    const int check =
        !serverParam_.Servers.empty() || !serverParam_.Link.empty() ? LPE_NONE : LPE_SERVER_PARAM;
    if (check != LPE_NONE) {
        KX_TRACE("CheckServerParam ret != LPE_NONE:%d.\n", check);
        return check;
    }
    return DoConnect();
}

void EntranceServer::Cancel() {
    KX_TRACE("%s()\n", "meetingcore::EntranceServer::Cancel");
}

int EntranceServer::DoConnect() {
    // Session id 0 means no open session; if one is still open, the query goes over it without
    // waiting for a created event.
    if (processor_->GetSessionId() == 0) {
        return CreateEntranceServerSession() ? LPE_NONE : LPE_CREATE_SESSION;
    }
    QueryServer();
    return LPE_NONE;
}

bool EntranceServer::CreateEntranceServerSession() {
    // A missing link is built into serverParam_ itself, so later sessions reuse it.
    if (serverParam_.Link.empty() && !BuildServerLink(serverParam_)) {
        return false;
    }
    // The AppID is narrowed to 16 bits, and the callback captures this to route every session
    // event to OnSesionEvent.
    const uint16_t session = processor_->Create1(
        serverParam_.Link, serverParam_.Link, static_cast<uint16_t>(serverParam_.AppID),
        [this](int type, SessionData* data) { OnSesionEvent(type, data); });
    if (session == 0) {
        processor_->Closed();
        return false;
    }
    // The query is not sent here but when the session's created event arrives.
    m_login_state = LS_CONNECT_ENTRANCE;
    return true;
}

void EntranceServer::QueryServer() {
    m_login_state = LS_QUERY_SERVER;
    const ProductConfig product = Product();
    processor_->SendRequest(&EntranceServerProtocol::WriteQuery, product.TerminalType,
                            product.Version, product.DeviceID);
}

void EntranceServer::ReportError(int reason) {
    m_login_state = LS_ENTRANCE_ERROR;
    // The failed session is given up, so that the next Connect opens a new one instead of
    // sending its query over a session that will never carry it.
    processor_->Closed();
    // Observers are notified while the state is LS_ENTRANCE_ERROR; only after they return is the
    // state reset to LS_NONE.
    Observers().Notify(&IEntranceServerNotify::OnEntranceServerError, reason);
    m_login_state = LS_NONE;
}

void EntranceServer::OnSesionEvent(int type, SessionData* data) {
    if (!data) {
        return;
    }
    const int session = static_cast<int>(data->session);
    // Events from any session other than the current one, such as one already closed, are ignored.
    const bool current = data->session == processor_->GetSessionId();
    switch (static_cast<uint32_t>(type)) {
        case kx::SESSION_EVENT_CREATED:
            KX_TRACE("EntranceServer::OnSesionEvent:OnCreated[%d];\n", session);
            if (current) {
                QueryServer();
            }
            break;
        case kx::SESSION_EVENT_CREATE_FAIL:
            KX_TRACE("EntranceServer::OnSesionEvent:OnCreateFail[%d];\n", session);
            if (current) {
                ReportError(-1);
            }
            break;
        case kx::SESSION_EVENT_CLOSED:
            KX_TRACE("EntranceServer::OnSesionEvent:OnClosed[%d];\n", session);
            if (current) {
                ReportError(-2);
            }
            break;
        case kx::SESSION_EVENT_DATA:
            if (current) {
                OnEntranceServerMessage(*data);
                // The first data event ends the query: the session is closed after the message is
                // handled, whatever it contained.
                processor_->Closed();
            }
            break;
        default:
            break;
    }
}

void EntranceServer::OnEntranceServerMessage(const SessionData& data) {
    using Answer = EntranceServerProtocol::EntranceAnswerMsg;
    // Any other command, or an answer that does not cast, is ignored but still ends the query.
    const Answer* answer = data.command == EntranceServerProtocol::kAnswer
                               ? SessionMsgCast<Answer>(data.msg)
                               : nullptr;
    if (answer) {
        const WString& platformType = answer->Get<0>();
        const WString& configCenterAddr = answer->Get<2>();
        KX_TRACE("EntranceServer::OnEntranceServerMessage:OnQueryServer[%s][%s];\n",
                 ToUtf8(platformType).c_str(), ToUtf8(configCenterAddr).c_str());
        // The platform type and the configuration-centre address must both be non-empty, or no
        // observer hears anything; the answer's second and fourth fields go to the observers as
        // version and host resolution.
        if (!platformType.empty() && !configCenterAddr.empty()) {
            m_login_state = LS_SERVER_QUERIED;
            Observers().Notify(&IEntranceServerNotify::OnQueryServer, serverParam_.Link,
                               platformType, answer->Get<1>(), configCenterAddr, answer->Get<3>());
        }
    }
    // Every path reaches this line, so a missing or incomplete answer also returns the state to
    // LS_NONE.
    m_login_state = LS_NONE;
}

}  // namespace meetingcore
