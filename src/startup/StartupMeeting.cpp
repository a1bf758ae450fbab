/*
 * Takes the client from no connection to a started meeting. It opens a session to the front
 * server, logs the user in and asks for a room seat, then opens a session to the meeting server,
 * logs into the room and runs the registered start-up steps until they have reported. Progress is
 * kept in the atomic m_login_state, which the calls that start or stop work check first; server
 * answers arrive through OnSesionEvent and move it forward. In automatic mode (auto_) each answer
 * sends the next request itself. Login and room data pass between calls only through the
 * container's meeting configuration, and step completion is checked on the pump through posted
 * MEETING_MSG_STARTUP_NOTIFY notices.
 */
#include "startup/StartupMeeting.h"

#include <type_traits>

#include <charconv>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "core/IAppComponent.h"
#include "core/IAppConfig.h"
#include "core/PumpHandler.h"
#include "protocol/FrontServerMessages.h"
#include "protocol/FrontServerWriter.h"
#include "protocol/MeetingServerMessages.h"
#include "protocol/MeetingServerWriter.h"
#include "session/ServerMsgProcessor.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

namespace {

// Event types that the session callback passes to OnSesionEvent; the switch there compares against
// these four values and ignores any other type.
constexpr uint32_t kSessionCreated = 4097;
constexpr uint32_t kSessionCreateFail = 4098;
constexpr uint32_t kSessionClosed = 4099;
constexpr uint32_t kSessionData = 4100;

// Secrets are traced as one asterisk per character.
std::string Stars(WBASELIB::WStringView secret) {
    // Keeps only the length, so "abc" is traced as "***".
    return std::string(secret.size(), '*');
}
std::string Stars(std::string_view secret) {
    return std::string(secret.size(), '*');
}

// Converts wide text for the narrow trace format strings.
std::string Utf8(WBASELIB::WStringView text) {
    return WBASELIB::ToUtf8(text);
}

}  // namespace

// The constructor registers for MEETING_MSG_STARTUP_NOTIFY so that the notices posted by
// OnLoginMeetingRoom and OnStepResult come back to HandleProcess on the pump.
StartupMeeting::StartupMeeting(MeetingDataContainer* container, PumpHandler* pump)
    : container_(container), pump_(pump) {
    if (pump_) {
        pump_->RegisterMsg(MEETING_MSG_STARTUP_NOTIFY, this);
    }
}

// Unregisters the notice first, so a notice posted later is no longer delivered to this object.
StartupMeeting::~StartupMeeting() {
    if (pump_) {
        pump_->UnregisterMsg(MEETING_MSG_STARTUP_NOTIFY);
    }
    // The sessions' callbacks point at this object.
    if (ServerMsgProcessor* front = Front()) {
        front->SetCallback(nullptr);
    }
    if (ServerMsgProcessor* meeting = Meeting()) {
        meeting->SetCallback(nullptr);
    }
    // Steps and observers are dropped under the step lock, so a concurrent StartSteps or
    // SetStepResult cannot touch the list while it is being cleared.
    std::lock_guard lock(stepMutex_);
    steps_.clear();
    ClearNotify();
}

// Both accessors answer null when there is no container; callers further down use the result
// without checking it once start-up is under way.
ServerMsgProcessor* StartupMeeting::Front() {
    return container_ ? container_->GetFrontProcessor() : nullptr;
}

ServerMsgProcessor* StartupMeeting::Meeting() {
    return container_ ? container_->GetMeetingProcessor() : nullptr;
}

// Maps the application language to the code sent as LanCode: 1028 gives 950, 1033 gives 1252, and
// any other value, including 0, gives 936.
int StartupMeeting::LanCodeOf(int language) {
    switch (language) {
        case 1028:
            return 950;
        case 1033:
            return 1252;
        default:
            return 936;
    }
}

// Only an anonymous login (LAT_NONE) with RememberRoom equal to 0 gets a key. The key is the room
// id in decimal, so room 12345 gives the key "12345". OnLoginMeetingRoom saves the room name under
// it after a successful login and removes it after certain failures.
bool StartupMeeting::RecentRoomKey(const LoginParam& login, WBASELIB::WString& key) {
    if (login.AccountType != LAT_NONE || login.RememberRoom != 0) {
        return false;
    }
    const std::string digits = std::to_string(login.RoomID);
    key.assign(digits.begin(), digits.end());
    return true;
}

// Observers go to the shared notify list; the traces record only whether the pointer was null.
void StartupMeeting::AddStartupMeetingNotify(IStartupMeetingNotify* observer) {
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::AddStartupMeetingNotify");
    KX_TRACE("%d.\n", observer ? 1 : 0);
    AddNotify(observer);
}

void StartupMeeting::RemoveStartupMeetingNorify(IStartupMeetingNotify* observer) {
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::RemoveStartupMeetingNorify");
    KX_TRACE("%d.\n", observer ? 1 : 0);
    RemoveNotify(observer);
}

// Shared guard for adding and removing steps: the list can change only while the state is LS_NONE,
// so the set of steps is fixed from connect until Cancel or Done resets the state.
bool StartupMeeting::StepListOpen(const IStartupStep* step) const {
    if (!step) {
        KX_TRACE("action == nullptr.\n");
        return false;
    }
    if (m_login_state != LS_NONE) {
        KX_TRACE("m_login_state != LS_NONE.\n");
        return false;
    }
    return true;
}

// Adding a step that is already listed only marks it active again, so duplicates never appear. The
// answer is the number of listed entries, which can include inactive ones not yet purged, and 0
// when the guard refuses.
int StartupMeeting::AddStartupStep(IStartupStep* step) {
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::AddStartupStep");
    if (!StepListOpen(step)) {
        return 0;
    }
    std::lock_guard lock(stepMutex_);
    for (StepEntry& entry : steps_) {
        if (entry.step == step) {
            entry.active = true;
            return static_cast<int>(steps_.size());
        }
    }
    steps_.push_back({true, 0, step});
    return static_cast<int>(steps_.size());
}

// Removal only clears the active flag; the entry stays until the next PurgeSteps. The answer is 1
// whether or not the step was listed.
int StartupMeeting::RemoveStartupStep(IStartupStep* step) {
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::RemoveStartupStep");
    if (!StepListOpen(step)) {
        return 0;
    }
    std::lock_guard lock(stepMutex_);
    for (StepEntry& entry : steps_) {
        if (entry.step == step) {
            entry.active = false;
        }
    }
    return 1;
}

// Drops inactive and null entries, then answers a copy taken under the lock, so callers can walk
// the steps and call into them without holding stepMutex_.
std::vector<StartupMeeting::StepEntry> StartupMeeting::PurgeSteps() {
    std::lock_guard lock(stepMutex_);
    steps_.remove_if([](const StepEntry& e) { return !e.active || !e.step; });
    return {steps_.begin(), steps_.end()};
}

// Marks the entry as reported so that the answer StartSteps gets back from StartStep afterwards
// does not overwrite this result.
void StartupMeeting::SetStepResult(IStartupStep* step, int result) {
    std::lock_guard lock(stepMutex_);
    for (StepEntry& entry : steps_) {
        if (entry.step == step) {
            entry.result = result;
            entry.reported = true;
        }
    }
}

// Results are reset before any step starts, so a result of 0 means the step has not finished and
// HandleProcess waits for it.
void StartupMeeting::StartSteps() {
    const std::vector<StepEntry> steps = PurgeSteps();
    {
        std::lock_guard lock(stepMutex_);
        for (StepEntry& entry : steps_) {
            entry.result = 0;
            entry.reported = false;
        }
    }
    // StartStep is called without the lock held, so a step that reports through OnStepResult on
    // this thread can take stepMutex_ in SetStepResult without blocking on itself.
    for (const StepEntry& started : steps) {
        // A step may finish, on this thread or another, before StartStep returns; the result
        // it reported then is newer than the one StartStep answers.
        const int result = started.step->StartStep(this);
        std::lock_guard lock(stepMutex_);
        for (StepEntry& entry : steps_) {
            if (entry.step == started.step && !entry.reported) {
                entry.result = result;
            }
        }
    }
}

// Applies only while the state is LS_NONE and closes any open front session first, so the next
// DoConnect opens a session with the new parameters. A non-empty link wins; otherwise an address
// with a non-zero port gives one entry; otherwise each product default server is listed with
// kDefaultServerPort. An empty address with port 1089 therefore still falls back to the defaults.
bool StartupMeeting::StoreServerParam(const WBASELIB::WString& address, int port,
                                      const WBASELIB::WString& link) {
    if (m_login_state != LS_NONE) {
        KX_TRACE("m_login_state != LS_NONE.\n");
        return false;
    }
    if (!container_ || !container_->GetMeetingConfig() || !container_->GetAppConfig()) {
        return false;
    }
    if (ServerMsgProcessor* front = Front()) {
        front->Closed();
    }
    const ProductConfig product = container_->GetAppConfig()->CopyProductConfig();
    ServerParam param;
    param.Kind = kServerFront;
    param.AppID = product.FrontSrvAppID;
    if (!link.empty()) {
        param.Link = link;
    } else if (!address.empty() && port != 0) {
        param.Servers.push_back({port, address});
    } else {
        for (const WBASELIB::WString& server : product.DefaultServers) {
            param.Servers.push_back({kDefaultServerPort, server});
        }
    }
    container_->GetMeetingConfig()->WriteServerParam(kServerFront, param);
    return true;
}

// The link overload passes an empty address and port 0, so only the link, or the defaults when the
// link is empty, can be stored.
bool StartupMeeting::SetStartupServerInfo(const WBASELIB::WString& link) {
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::SetStartupServerInfo");
    KX_TRACE("[%s].\n", Utf8(link).c_str());
    return StoreServerParam({}, 0, link);
}

bool StartupMeeting::SetStartupServerInfo(const WBASELIB::WString& address, int port) {
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::SetStartupServerInfo");
    KX_TRACE("[%s,%d].\n", Utf8(address).c_str(), port);
    return StoreServerParam(address, port, {});
}

// Fails when no front parameter is stored, when its Kind is not the front kind, or when it has
// neither servers nor a link; DoConnect relies on this check having passed.
int StartupMeeting::CheckServerParam() {
    IMeetingConfig* config = container_ ? container_->GetMeetingConfig() : nullptr;
    ServerParam param;
    if (!config || !config->CopyServerParam(kServerFront, param) || param.Kind != kServerFront ||
        (param.Servers.empty() && param.Link.empty())) {
        return LPE_SERVER_PARAM;
    }
    return LPE_NONE;
}

// An account login needs a user name and then a password, reported in that order; an anonymous
// login needs only a non-zero room id.
int StartupMeeting::CheckLoginParam(const LoginParam& login) {
    if (login.AccountType != LAT_NONE) {
        if (login.UserName.empty()) {
            return LPE_USER_NAME;
        }
        if (login.Password.empty()) {
            return LPE_PASSWORD;
        }
    } else if (login.RoomID == 0) {
        return LPE_ROOM_ID;
    }
    return LPE_NONE;
}

// The account overload always makes an account login (AccountType 1) and turns automatic mode off,
// so it stops after the user login and the caller picks the room.
int StartupMeeting::ConnectServer(const WBASELIB::WString& userName,
                                  const WBASELIB::WString& password) {
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::ConnectServer");
    KX_TRACE("[%s,%s].\n", Utf8(userName).c_str(), Stars(password).c_str());
    // Any state above LS_NONE means a connect is in progress or done, so a second connect is
    // refused rather than opening another session.
    if (m_login_state > LS_NONE) {
        KX_TRACE("m_login_state >= LS_CONNECT_FRONT.\n");
        return LPE_BUSY;
    }
    if (int ret = CheckServerParam(); ret != LPE_NONE) {
        KX_TRACE("CheckServerParam ret != LPE_NONE:%d.\n", ret);
        return ret;
    }
    // Starts from the stored login so fields that this overload does not set, such as the room id,
    // keep their stored values.
    LoginParam login = container_->GetMeetingConfig()->CopyLoginParam();
    login.AccountType = 1;
    login.UserName = userName;
    login.Password = password;
    if (int ret = CheckLoginParam(login); ret != LPE_NONE) {
        KX_TRACE("CheckLoginParam ret != LPE_NONE:%d.\n", ret);
        return ret;
    }
    auto_ = false;
    container_->GetMeetingConfig()->WriteLoginParam(login);
    return DoConnect();
}

// Automatic mode needs a room id: with RoomID 0 the flow stops after the user login even when
// autoStart is true.
int StartupMeeting::ConnectServer(const LoginParam& login, bool autoStart) {
    KX_TRACE("StartupMeeting::ConnectServer auto:[%d] loginType:%d,acount:[%s,%s],room:[%d,%s].\n",
             autoStart ? 1 : 0, login.AccountType, Utf8(login.UserName).c_str(),
             Stars(login.Password).c_str(), static_cast<int>(login.RoomID),
             Stars(login.RoomPassword).c_str());
    if (m_login_state > LS_NONE) {
        KX_TRACE("m_login_state >= LS_CONNECT_FRONT.\n");
        return LPE_BUSY;
    }
    if (int ret = CheckServerParam(); ret != LPE_NONE) {
        KX_TRACE("CheckServerParam ret != LPE_NONE:%d.\n", ret);
        return ret;
    }
    if (int ret = CheckLoginParam(login); ret != LPE_NONE) {
        KX_TRACE("CheckLoginParam ret != LPE_NONE:%d.\n", ret);
        return ret;
    }
    auto_ = login.RoomID != 0 && autoStart;
    container_->GetMeetingConfig()->WriteLoginParam(login);
    return DoConnect();
}

// A WString link goes to Create1 and any other type to Create2; the front session passes the
// WString link from its ServerParam, and the meeting session passes the narrow string built from
// the room's servers. A session id of 0 means creation failed, and the processor is closed so it
// holds no half-made session.
template <class Link>
bool StartupMeeting::OpenSession(ServerMsgProcessor* processor, const Link& link, int32_t appId) {
    auto callback = [this](int type, SessionData* data) { OnSesionEvent(type, data); };
    const auto app = static_cast<uint16_t>(appId);
    uint16_t session = 0;
    if constexpr (std::is_same_v<Link, WBASELIB::WString>) {
        session = processor->Create1(link, link, app, callback);
    } else {
        session = processor->Create2(link, link, app, callback);
    }
    if (session == 0) {
        processor->Closed();
        return false;
    }
    return true;
}

// When the front session already exists (non-zero id) the user login is sent at once; otherwise a
// session is opened and the login follows from kSessionCreated in OnSesionEvent.
int StartupMeeting::DoConnect() {
    ServerMsgProcessor* front = Front();
    if (!front) {
        return LPE_CREATE_SESSION;
    }
    if (front->GetSessionId() != 0) {
        LoginUser();
        return LPE_NONE;
    }
    ServerParam param;
    // param.Link, after BuildServerLink has been applied, is what the front session is opened
    // with.
    container_->GetMeetingConfig()->CopyServerParam(kServerFront, param);
    BuildServerLink(param);
    if (!OpenSession(front, param.Link, param.AppID)) {
        return LPE_CREATE_SESSION;
    }
    // The state moves only after the session was created, so a refused session leaves LS_NONE and
    // the caller may try again.
    m_login_state = LS_CONNECT_FRONT;
    return LPE_NONE;
}

// Front() and the container are used without checks; callers reach this only after DoConnect found
// the front processor.
void StartupMeeting::LoginUser() {
    m_login_state = LS_LOGIN_USER;
    ServerMsgProcessor* front = Front();
    const ProductConfig product = container_->GetAppConfig()->CopyProductConfig();
    auto request = FrontServerWriter::UserLoginRequest::From(
        product, *container_->GetMeetingConfig()->ReadLoginParam());
    std::string addr;
    int port = 0;
    // The login request carries the address the session reached as "host:port", for example
    // "host:1089"; when the processor cannot give it the field stays as From left it.
    if (front->GetServerAddr(addr, port)) {
        request.LoginServerAddr = addr + ":" + std::to_string(port);
    }
    front->SendRequest(FrontServerWriter::WriteFrontUserLoginReq, request);
}

// The room list is asked for only after a successful account login; the answer arrives as RoomList
// + 1 in OnFrontServerMessage.
int StartupMeeting::QueryRoomList() {
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::QueryRoomList");
    if (m_login_state < LS_USER_LOGINED) {
        KX_TRACE("m_login_state < LS_USER_LOGINED.\n");
        return LPE_NOT_LOGINED;
    }
    if (container_->GetMeetingConfig()->ReadLoginParam()->AccountType == LAT_NONE) {
        KX_TRACE("m_meeting_data->meeting_config->ReadLoginParam()->account_type == LAT_NONE.\n");
        return LPE_NO_ACCOUNT;
    }
    Front()->SendRequest(FrontServerWriter::WriteFrontRoomListReq);
    return LPE_NONE;
}

// Stores the chosen room in the login parameters, sends the room login, and then clears the stored
// room record, so the answer handler fills a fresh RoomInfo rather than one left from an earlier
// room.
int StartupMeeting::WillStartup(uint32_t roomId, const WBASELIB::WString& roomPassword,
                                bool autoStart, const std::string& roomNodeId) {
    KX_TRACE("StartupMeeting::WillStartup state:%d, room:%d.\n", m_login_state.load(),
             static_cast<int>(roomId));
    if (m_login_state < LS_USER_LOGINED) {
        KX_TRACE("m_login_state < LS_USER_LOGINED.\n");
        return LPE_NOT_LOGINED;
    }
    IMeetingConfig* config = container_->GetMeetingConfig();
    LoginParam login = config->CopyLoginParam();
    login.RoomID = roomId;
    login.RoomPassword = roomPassword;
    login.RoomNodeID = roomNodeId;
    if (int ret = CheckLoginParam(login); ret != LPE_NONE) {
        KX_TRACE("CheckLoginParam ret != LPE_NONE:%d.\n", ret);
        return ret;
    }
    config->WriteLoginParam(login);
    auto_ = autoStart;
    LoginFrontRoom();
    config->WriteRoomInfo(RoomInfo());
    return LPE_NONE;
}

// Fills the room node from the domain record the user login stored and the room app id from the
// product configuration when the caller gave none. The filled values are written back before
// sending because the answer handler reads RoomAppID from the stored login.
void StartupMeeting::LoginFrontRoom() {
    m_login_state = LS_LOGIN_ROOM;
    IMeetingConfig* config = container_->GetMeetingConfig();
    LoginParam login = config->CopyLoginParam();
    if (login.RoomNodeID.empty()) {
        login.RoomNodeID = config->CopyLocalDoMainInfo().LocalNodeID;
    }
    if (login.RoomAppID == 0) {
        login.RoomAppID = container_->GetAppConfig()->CopyProductConfig().RoomAppID;
    }
    config->WriteLoginParam(login);
    Front()->SendRequest(FrontServerWriter::WriteFrontLoginRoomReq, login);
}

// The manual path after OnLoginRoom. The two checks are ordered so that a caller who is not logged
// in gets LPE_NOT_LOGINED rather than LPE_ROOM_NOT_ALLOCED; any state from LS_ROOM_ALLOCED on
// passes.
int StartupMeeting::Startup(const WBASELIB::WString& roomPassword) {
    KX_TRACE("StartupMeeting::Startup state:%d, %s.\n", m_login_state.load(),
             Stars(roomPassword).c_str());
    if (m_login_state < LS_USER_LOGINED) {
        KX_TRACE("m_login_state < LS_USER_LOGINED.\n");
        return LPE_NOT_LOGINED;
    }
    if (m_login_state < LS_ROOM_ALLOCED) {
        KX_TRACE("m_login_state < LS_ROOM_ALLOCED.\n");
        return LPE_ROOM_NOT_ALLOCED;
    }
    IMeetingConfig* config = container_->GetMeetingConfig();
    LoginParam login = config->CopyLoginParam();
    login.RoomPassword = roomPassword;
    config->WriteLoginParam(login);
    return LoginMeetingRoom();
}

// Runs twice in a normal start: first with no meeting session, when it only opens one; then again
// from kSessionCreated, when the session id is set and the room login is sent.
int StartupMeeting::LoginMeetingRoom() {
    ServerMsgProcessor* meeting = Meeting();
    if (!meeting) {
        return LPE_CREATE_MEETING_SESSION;
    }
    if (meeting->GetSessionId() == 0) {
        return CreateLoginMeetingRoomSession() ? LPE_NONE : LPE_CREATE_MEETING_SESSION;
    }
    // Step 3 reaches observers only in automatic mode.
    StepNotify(3);
    if (DoLoginMeetingRoom()) {
        m_login_state = LS_LOGIN_MEETING;
        return LPE_NONE;
    }
    KX_TRACE("StartupMeeting::LoginMeetingRoom the room login could not be sent.\n");
    MeetingSessionFailed();
    return LPE_LOGIN_MEETING_ROOM;
}

// Joins the non-empty server addresses, each followed by ";", so servers "a", "" and "b" give
// "a;b;". With no address at all the failure is reported before any session is tried.
bool StartupMeeting::CreateLoginMeetingRoomSession() {
    const RoomInfo room = container_->GetMeetingConfig()->CopyRoomInfo();
    std::string link;
    for (const RoomServer& server : room.Servers) {
        if (!server.SrvAddr.empty()) {
            link += server.SrvAddr + ";";
        }
    }
    if (link.empty()) {
        KX_TRACE("StartupMeeting::CreateLoginMeetingRoomSession no meeting server address.\n");
        MeetingSessionFailed();
        return false;
    }
    if (!OpenSession(Meeting(), link, room.AppID)) {
        KX_TRACE("StartupMeeting::CreateLoginMeetingRoomSession no session to %s.\n", link.c_str());
        MeetingSessionFailed();
        return false;
    }
    // Set on creation so that a close or failure of this session is reported as a meeting-server
    // event and not ignored by the front-close handling.
    m_login_state = LS_LOGIN_MEETING;
    return true;
}

// Observers hear (1, 1): in these notices the first argument is 0 for the front session and 1 for
// the meeting session, and the second is 1 for a failed creation and 2 for a closed session.
void StartupMeeting::MeetingSessionFailed() {
    // In automatic mode nobody else hears of it: the user interface would wait for ever.
    Meeting()->Closed();
    m_login_state = LS_MEETING_FAILED;
    NotifyAll(&IStartupMeetingNotify::OnStartupSessionError, 1, 1);
}

// The request is built from the stored login and room, then filled with product fields and the
// language code; the answer is whether the meeting processor accepted the request for sending.
bool StartupMeeting::DoLoginMeetingRoom() {
    IMeetingConfig* config = container_->GetMeetingConfig();
    IAppConfig* appConfig = container_->GetAppConfig();
    const ProductConfig product = appConfig->CopyProductConfig();
    auto request = MeetingServerWriter::RoomLoginRequest::From(config->CopyLoginParam(),
                                                               config->CopyRoomInfo());
    request.ClientType = product.ClientType;
    request.ClientVersion = product.Version;
    request.TerminalType = product.TerminalType;
    request.ClientMode = product.ClientMode;
    request.DownloadBitrate = product.DownloadBitrate;
    request.DeviceID = product.DeviceID;
    request.LanCode = LanCodeOf(appConfig->GetLanguage());
    std::string addr;
    int port = 0;
    if (Meeting()->GetServerAddr(addr, port)) {
        request.ServerAddr = addr;
        request.ServerPort = port;
    }
    return Meeting()->SendRequest(MeetingServerWriter::WriteRoomLogin, request);
}

// Steps 1, 2, 3 and 5 go through here and so reach observers only in automatic mode; step 4 is
// sent directly from OnMeetingServerMessage.
void StartupMeeting::StepNotify(int step) {
    if (auto_) {
        NotifyAll(&IStartupMeetingNotify::OnStartupStep, step);
    }
}

// Events are matched to a session by id. Events with no data, a zero session or an id belonging to
// neither processor are dropped, and the front session is checked first, so an id matching both
// counts as front.
void StartupMeeting::OnSesionEvent(int type, SessionData* data) {
    if (!data || data->session == 0) {
        return;
    }
    ServerMsgProcessor* front = Front();
    ServerMsgProcessor* meeting = Meeting();
    const bool isFront = front && data->session == front->GetSessionId();
    const bool isMeeting = !isFront && meeting && data->session == meeting->GetSessionId();
    if (!isFront && !isMeeting) {
        return;
    }
    const int session = static_cast<int>(data->session);
    switch (static_cast<uint32_t>(type)) {
        case kSessionCreated:
            KX_TRACE("StartupMeeting::OnSesionEvent:OnCreated[%d];\n", session);
            if (isFront) {
                // The user login follows at once, so LS_FRONT_CONNECTED is seen only during the
                // StepNotify call.
                m_login_state = LS_FRONT_CONNECTED;
                StepNotify(1);
                LoginUser();
            } else {
                LoginMeetingRoom();
            }
            break;
        case kSessionCreateFail:
            KX_TRACE("StartupMeeting::OnSesionEvent:OnCreateFail[%d];\n", session);
            if (isFront) {
                // Observers are called while the state is LS_FRONT_ERROR; it then drops back to
                // LS_NONE so a new ConnectServer is accepted.
                m_login_state = LS_FRONT_ERROR;
                NotifyAll(&IStartupMeetingNotify::OnStartupSessionError, 0, 1);
                m_login_state = LS_NONE;
                front->Closed();
            } else {
                m_login_state = LS_MEETING_FAILED;
                NotifyAll(&IStartupMeetingNotify::OnStartupSessionError, 1, 1);
                meeting->Closed();
            }
            break;
        case kSessionClosed:
            KX_TRACE("StartupMeeting::OnSesionEvent:OnClosed[%d];\n", session);
            if (isFront) {
                front->Closed();
                // Once the meeting login has begun the front session is no longer needed, so its
                // loss is only recorded by closing it.
                if (m_login_state >= LS_LOGIN_MEETING) {
                    break;  // the meeting half goes on without the front server
                }
                // States below LS_LOGIN_USER_FAILED (connecting or logging the user in) become
                // LS_FRONT_ERROR and later ones LS_LOGIN_USER_FAILED, so a close while asking for
                // a room (state 7) reports 8 as 5.
                m_login_state =
                    m_login_state < LS_LOGIN_USER_FAILED ? LS_FRONT_ERROR : LS_LOGIN_USER_FAILED;
                NotifyAll(&IStartupMeetingNotify::OnStartupSessionError, 0, 2);
                m_login_state = LS_NONE;
            } else {
                meeting->Closed();
                m_login_state = LS_MEETING_FAILED;
                NotifyAll(&IStartupMeetingNotify::OnStartupSessionError, 1, 2);
            }
            break;
        case kSessionData:
            if (isFront) {
                OnFrontServerMessage(*data);
            } else {
                OnMeetingServerMessage(*data);
            }
            break;
        default:
            break;
    }
}

// Answers use the request's command plus one.
void StartupMeeting::OnFrontServerMessage(const SessionData& data) {
    IMeetingConfig* config = container_->GetMeetingConfig();
    switch (data.command) {
        case FrontServerWriter::UserLogin + 1: {
            const auto* msg = SessionMsgCast<FrontUserLoginMsg>(data.msg);
            if (!msg) {
                return;
            }
            const int result = msg->Get<0>();
            KX_TRACE("StartupMeeting::OnFrontServerMessage:OnUserLogin[%d];\n", result);
            // The domain record is stored whatever the result; FreeFrontRoom and LoginFrontRoom
            // read it later.
            m_login_state = result == 0 ? LS_USER_LOGINED : LS_LOGIN_USER_FAILED;
            config->WriteLocalDoMainInfo(msg->Get<1>());
            // In automatic mode the room login is sent before observers hear of the user login, so
            // they see LS_LOGIN_ROOM rather than LS_USER_LOGINED.
            if (result == 0 && auto_) {
                StepNotify(2);
                LoginFrontRoom();
            }
            NotifyAll(&IStartupMeetingNotify::OnUserLogin, result);
            // A failed user login resets to LS_NONE only after the notice, so observers still see
            // LS_LOGIN_USER_FAILED.
            if (result != 0) {
                m_login_state = LS_NONE;
            }
            break;
        }
        case FrontServerWriter::RoomList + 1: {
            const auto* msg = SessionMsgCast<FrontRoomListMsg>(data.msg);
            if (!msg) {
                return;
            }
            KX_TRACE("StartupMeeting::OnFrontServerMessage:OnQueryRoomList[%d],[%d,%d];\n",
                     msg->Get<0>(), static_cast<int>(msg->Get<1>().size()), msg->Get<2>());
            // The third field is passed to observers as a flag: any non-zero value gives true.
            NotifyAll(&IStartupMeetingNotify::OnQueryRoomList, msg->Get<0>(), msg->Get<1>(),
                      msg->Get<2>() != 0);
            break;
        }
        case FrontServerWriter::LoginRoom + 1: {
            const auto* msg = SessionMsgCast<FrontRoomLoginMsg>(data.msg);
            if (!msg) {
                return;
            }
            const int result = msg->Get<0>();
            const RoomInfo& answer = msg->Get<1>();
            KX_TRACE("StartupMeeting::OnFrontServerMessage:OnLoginRoom[%d],[%d];\n", result,
                     static_cast<int>(answer.RoomID));
            m_login_state = result == 0 ? LS_ROOM_ALLOCED : LS_LOGIN_ROOM_FAILED;
            if (result == 0) {
                const LoginParam login = config->CopyLoginParam();
                // The answer is kept only when its requested room matches the room now stored in
                // the login parameters; otherwise the handler returns and observers get no notice.
                if (login.RoomID != answer.RequestRoomID) {
                    return;  // a late answer for another room
                }
                // Fields from the answer are copied into the stored record, and AppID comes from
                // the login parameters that LoginFrontRoom filled.
                RoomInfo room = config->CopyRoomInfo();
                room.RoomID = answer.RoomID;
                room.RequestRoomID = answer.RequestRoomID;
                room.UserRight = answer.UserRight;
                room.VerifyMode = answer.VerifyMode;
                room.RoomUserID = answer.RoomUserID;
                room.RoomNodeID = answer.RoomNodeID;
                room.RoomSrvNodeID = answer.RoomSrvNodeID;
                room.Token = answer.Token;
                room.Servers = answer.Servers;
                room.AppID = login.RoomAppID;
                config->WriteRoomInfo(room);
                // In automatic mode the meeting login starts at once and observers get no
                // OnLoginRoom notice; in manual mode they must call Startup.
                if (auto_) {
                    LoginMeetingRoom();
                    return;
                }
            }
            NotifyAll(&IStartupMeetingNotify::OnLoginRoom, result, answer);
            break;
        }
        default:
            break;
    }
}

void StartupMeeting::OnMeetingServerMessage(const SessionData& data) {
    KX_TRACE("StartupMeeting::OnMeetingServerMessage:[%p],session:[%d] cmd:[%d];\n",
             static_cast<void*>(this), static_cast<int>(data.session),
             static_cast<int>(data.command));
    // The command numbers are handled as follows: 6601 is the room-login answer, 6617 is reported
    // as step 4 and the rest feed the container's permission, product-function and translation
    // engines.
    switch (data.command) {
        case 6601:
            OnLoginMeetingRoom(data.msg.get());
            break;
        case 6617:
            KX_TRACE("%s()\n", "meetingcore::StartupMeeting::OnWaitingForAllow");
            // Sent whatever the mode, unlike the steps that go through StepNotify.
            NotifyAll(&IStartupMeetingNotify::OnStartupStep, 4);
            break;
        case 6631:
            if (const auto* msg = SessionMsgCast<RolePermissionDataMsg>(data.msg)) {
                KX_TRACE("StartupMeeting::OnMeetingServerMessage: Init Permission Completed;\n");
                container_->InitRolePermission(msg->Get<0>(), msg->Get<1>());
            }
            break;
        case 6632:
            if (const auto* msg = SessionMsgCast<RolePermissionChangedMsg>(data.msg)) {
                // The third field counts as granted only when it equals 1.
                container_->UpdateRolePermission(msg->Get<0>(), msg->Get<1>(), msg->Get<2>() == 1);
            }
            break;
        case 6639:
            if (const auto* msg = SessionMsgCast<ProductFunctionsMsg>(data.msg)) {
                KX_TRACE(
                    "StartupMeeting::OnMeetingServerMessage: Init Product Functions, "
                    "complete=%d.\n",
                    msg->Get<1>() ? 1 : 0);
                container_->InitProductFunctions(msg->Get<0>(), msg->Get<1>());
            }
            break;
        case 6641:
            if (const auto* msg = SessionMsgCast<TranslateDataMsg>(data.msg)) {
                KX_TRACE(
                    "StartupMeeting::OnMeetingServerMessage: Init Translate Info, complete=%d.\n",
                    msg->Get<1>() ? 1 : 0);
                container_->InitTranslateInfo(msg->Get<0>(), msg->Get<1>());
            }
            break;
        default:
            break;
    }
}

void StartupMeeting::OnLoginMeetingRoom(const SessionMsg* sessionMsg) {
    const auto* msg = SessionMsgCast<RoomLoginMsg>(sessionMsg);
    if (!msg) {
        return;
    }
    const int result = msg->Get<0>();
    // The user record is copied because its terminal type is replaced by the product's before the
    // container stores it.
    RoomUserInfo user = msg->Get<6>();
    KX_TRACE("%s()\n", "meetingcore::StartupMeeting::OnLoginMeetingRoom");
    KX_TRACE("result:%d, user:%d;\n", result, static_cast<int>(user.UserID));
    IMeetingConfig* config = container_->GetMeetingConfig();
    IAppConfig* appConfig = container_->GetAppConfig();
    IAppComponent* app = container_->GetAppComponent();
    kx::ILocalStore* store = app ? app->GetLocalStore() : nullptr;
    WBASELIB::WString key;
    const bool hasKey = RecentRoomKey(config->CopyLoginParam(), key);

    if (result != 0) {
        Meeting()->Closed();
        m_login_state = LS_MEETING_FAILED;
        // Only for these four result codes is the remembered room removed; every other failure
        // keeps it.
        if ((result == 8469 || result == 8473 || result == 8474 || result == 8476) && hasKey &&
            store) {
            store->Remove(key.c_str());
        }
        NotifyAll(&IStartupMeetingNotify::OnLoginMeetingRoom, result);
        return;
    }
    const ProductConfig product = appConfig->CopyProductConfig();
    const RoomInfo& room = msg->Get<3>();
    // A product with terminal type 16 may join only rooms with EnableAssistUser set; otherwise the
    // login is dropped and observers get -1.
    if (product.TerminalType == 16 && room.EnableAssistUser == 0) {
        Meeting()->Closed();
        m_login_state = LS_MEETING_FAILED;
        NotifyAll(&IStartupMeetingNotify::OnLoginMeetingRoom, -1);
        return;
    }
    user.TerminalType = product.TerminalType;
    config->StoreDeviceDefaults(appConfig->CopyDeviceDefaults());
    m_login_state = LS_MEETING_LOGINED;
    StepNotify(5);
    // Room data is stored before the local user is built from the answer.
    container_->SetRoomData(msg->Get<2>(), room, msg->Get<4>(), msg->Get<5>());
    container_->SetLocalUser(user, msg->Get<1>(), msg->Get<7>());
    // The state is set before the steps start, so a step that reports during StartSteps is counted
    // by HandleProcess.
    m_login_state = LS_STARTUP_STEPS;
    StartSteps();
    // Posted even when no step is listed: with nothing pending HandleProcess finishes the start-up
    // with 0 failures.
    pump_->PostMsg(MEETING_MSG_STARTUP_NOTIFY);
    if (hasKey && store) {
        store->Save(key.c_str(), room.Name.c_str());
    }
}

// Results are recorded only while a start-up is active; the completion check is posted to the pump
// rather than run on the reporting thread.
void StartupMeeting::OnStepResult(IStartupStep* step) {
    KX_TRACE("StartupMeeting::OnStepResult state:%d.\n", m_login_state.load());
    if (m_login_state == LS_NONE || !step) {
        return;
    }
    SetStepResult(step, step->GetStepResult());
    pump_->PostMsg(MEETING_MSG_STARTUP_NOTIFY);
}

bool StartupMeeting::HandleProcess(commonutil::Message* msg) {
    if (msg && msg->msgId == MEETING_MSG_STARTUP_NOTIFY) {
        KX_TRACE("StartupMeeting::HandleProcess:MEETING_MSG_STARTUP_NOTIFY state:%d ;\n",
                 m_login_state.load());
        // Once per start-up: a notice after completion (a step reporting late, or reporting
        // again) finds the machine done and changes nothing.
        if (m_login_state == LS_STARTUP_STEPS) {
            // A result of 0 counts as pending and 2 as failed; any other value counts as finished.
            // For results 1, 2 and 1 nothing is pending and one failed, so the state becomes
            // LS_STARTUP_DONE_WITH_FAILURES and observers get 1.
            const std::vector<StepEntry> steps = PurgeSteps();
            bool pending = false;
            int failed = 0;
            for (const StepEntry& entry : steps) {
                pending = pending || entry.result == 0;
                failed += entry.result == 2 ? 1 : 0;
            }
            if (!pending) {
                m_login_state = failed == 0 ? LS_STARTUP_DONE : LS_STARTUP_DONE_WITH_FAILURES;
                KX_TRACE(
                    "StartupMeeting::HandleProcess:MEETING_MSG_STARTUP_NOTIFY "
                    "OnStartupComplete;\n");
                NotifyAll(&IStartupMeetingNotify::OnStartupComplete, failed);
            }
        }
    }
    // Every message is freed and the answer is always true.
    if (msg && pump_) {
        pump_->FreeMsg(msg);
    }
    return true;
}

// Sent only after a room login has been asked for, that is above LS_USER_LOGINED.
void StartupMeeting::LogoutFrontRoom() {
    KX_TRACE("StartupMeeting::LogoutFrontRoom state:%d.\n", m_login_state.load());
    if (m_login_state <= LS_USER_LOGINED) {
        return;
    }
    const LoginParam login = container_->GetMeetingConfig()->CopyLoginParam();
    KX_TRACE("room_id:%d \n", static_cast<int>(login.RoomID));
    Front()->SendRequest(FrontServerWriter::WriteFrontLogoutRoomReq, login.RoomID,
                         login.RoomNodeID);
}

void StartupMeeting::FreeFrontRoom() {
    KX_TRACE("StartupMeeting::FreeFrontRoom state:%d.\n", m_login_state.load());
    if (m_login_state <= LS_USER_LOGINED) {
        return;
    }
    IMeetingConfig* config = container_->GetMeetingConfig();
    // A record still as constructed: the front server has not answered a login.
    const LocalDoMainInfo* domain = config->ReadLocalDoMainInfo();
    // With no domain record from the front server there is nothing to free against.
    if (!domain || *domain == LocalDoMainInfo()) {
        KX_TRACE("StartupMeeting::FreeFrontRoom do_main == null.\n");
        return;
    }
    // The front server frees rooms from version 2 on.
    double version = 0;
    const std::string& text = domain->FrontVersion;
    // Text that does not start with a number leaves version at 0, and "1.5" gives 1.5; both stop
    // here.
    std::from_chars(text.data(), text.data() + text.size(), version);
    if (version < 2) {
        KX_TRACE("StartupMeeting::FreeFrontRoom front version not support.\n");
        return;
    }
    const RoomInfo room = config->CopyRoomInfo();
    // The allocated room from the stored record is freed with its token; without one, the
    // requested room from the login parameters is freed with an empty token.
    if (room.RoomID != 0) {
        KX_TRACE("room_id:%d, node:%s, token:%s.\n", static_cast<int>(room.RoomID),
                 room.RoomNodeID.c_str(), Stars(room.Token).c_str());
        Front()->SendRequest(FrontServerWriter::WriteFrontFreeRoomReq, room.RoomID, room.RoomNodeID,
                             room.Token);
        return;
    }
    const LoginParam login = config->CopyLoginParam();
    if (login.RoomID != 0) {
        KX_TRACE("room_id:%d, node:%s.\n", static_cast<int>(login.RoomID),
                 login.RoomNodeID.c_str());
        Front()->SendRequest(FrontServerWriter::WriteFrontFreeRoomReq, login.RoomID,
                             login.RoomNodeID, std::string());
    }
}

// The exit request needs a logged-in front session (above LS_FRONT_CONNECTED), while the close
// applies to any state above LS_NONE. The state itself is left for the caller to reset.
void StartupMeeting::ExitFrontServer() {
    KX_TRACE("StartupMeeting::ExitFrontServer state:%d.\n", m_login_state.load());
    LogoutFrontRoom();
    if (m_login_state > LS_FRONT_CONNECTED) {
        Front()->SendRequest(FrontServerWriter::WriteFrontExitReq);
    }
    if (m_login_state > LS_NONE && Front()) {
        Front()->Closed();
    }
}

void StartupMeeting::ExitMeetingServer() {
    KX_TRACE("StartupMeeting::ExitMeetingServer state:%d.\n", m_login_state.load());
    // A meeting session exists only from LS_LOGIN_MEETING on; the leave request is sent before the
    // session is closed.
    if (m_login_state < LS_LOGIN_MEETING) {
        return;
    }
    const RoomInfo room = container_->GetMeetingConfig()->CopyRoomInfo();
    Meeting()->SendRequest(MeetingServerWriter::WriteLeaveRoom, room.RoomUserID, room.RoomID,
                           room.RoomSrvNodeID);
    Meeting()->Closed();
}

// The order matters: each exit reads m_login_state, so the state is reset last, and the meeting is
// left before the room is freed and the front session closed. Each step's cancel result is then
// recorded as its result.
void StartupMeeting::Cancel() {
    KX_TRACE("StartupMeeting::Cancel state:%d.\n", m_login_state.load());
    ExitMeetingServer();
    FreeFrontRoom();
    ExitFrontServer();
    for (const StepEntry& entry : PurgeSteps()) {
        SetStepResult(entry.step, entry.step->CancelStep());
    }
    m_login_state = LS_NONE;
}

// Answers an empty record when there is no container or configuration.
RoomInfo StartupMeeting::GetRoomInfo() {
    IMeetingConfig* config = container_ ? container_->GetMeetingConfig() : nullptr;
    return config ? config->CopyRoomInfo() : RoomInfo{};
}

// Ends the start-up without leaving the meeting: only the front server is left, and the state
// returns to LS_NONE so the step list can change again.
void StartupMeeting::Done() {
    KX_TRACE("StartupMeeting::Done state:%d.\n", m_login_state.load());
    ExitFrontServer();
    m_login_state = LS_NONE;
}

}  // namespace meetingcore
