/*
 * Runs one server session for an owner. Init creates a session pump with a PumpHandler for it, and
 * Create opens the session with a notification posted to that pump. Each SESSION_MSG_NOTIFY drains
 * the session's records under recordMutex_. Each record becomes a SessionData, decoded and typed
 * by the event process when it carries data. It is remembered in inFlight_ and posted as
 * SESSION_MSG_DELIVER to the owner's pump. There, the processor holding the route checks in
 * LiveProcessors that the poster is alive and hands the result on. Deliver runs the callback only
 * for data still in flight.
 */
#include "session/ServerMsgProcessor.h"

#include <algorithm>
#include <cstdio>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "session/ProtocolXml.h"

namespace meetingcore {
namespace {

constexpr std::size_t kLinkBytes = 1023;  // a 1024-byte buffer with its terminator

// The processors alive, with the owner's pump each delivers on. Several processors may share
// one owner's pump (a meeting's front and meeting-server processors), while the pump routes
// SESSION_MSG_DELIVER to one handler: that handler passes each result on to the processor that
// posted it, when that processor is still alive.
struct LiveProcessors {
    // Guards entries; DeliverTo and every Init and destructor take it.
    std::mutex mutex;
    // One pair per processor, from its Init to its destruction; the second member is the owner
    // passed to Init, so a destructor can find another processor on the same pump.
    std::vector<std::pair<ServerMsgProcessor*, PumpHandler*>> entries;

    // A function-local static, created on first use and shared by all processors.
    static LiveProcessors& Get() {
        static LiveProcessors live;
        return live;
    }
};

}  // namespace

ServerMsgProcessor::ServerMsgProcessor(std::unique_ptr<ISessionEventProcess> process)
    : process_(std::move(process)) {}

// The order matters: the own pump stops, the session closes, the delivery route is handed on, late
// notifications are cut off, the session pump is released, and only then are undelivered results
// freed.
ServerMsgProcessor::~ServerMsgProcessor() {
    // The own pump may be reading the session's records: stop it before the session (and the
    // records it owns) goes.
    if (ownPump_) {
        ownPump_->Stop();
        ownPump_->UnregisterHandler(this);
    }
    // exchange(0) makes sure the session is closed once, even when Closed already ran.
    if (const uint16_t session = sessionId_.exchange(0); session != 0 && sessions_) {
        sessions_->CloseSession(session);
    }
    if (owner_) {
        ServerMsgProcessor* successor = nullptr;
        {
            LiveProcessors& live = LiveProcessors::Get();
            std::lock_guard lock(live.mutex);
            // Removing this entry before the search keeps DeliverTo from handing later results to
            // this processor and keeps it from being picked as its own successor.
            std::erase_if(live.entries, [this](const auto& e) { return e.first == this; });
            for (const auto& [processor, pump] : live.entries) {
                if (pump == owner_) {
                    successor = processor;
                    break;
                }
            }
        }
        owner_->UnregisterHandler(this);
        if (successor) {
            // Unregistering dropped the route when it was ours: another processor on the same
            // pump takes it.
            owner_->RegisterMsg(SESSION_MSG_DELIVER, successor);
        }
    }
    {
        // OnSessionNotify takes this mutex, so after this block no notification can post to the
        // own pump.
        std::lock_guard lock(notifyTarget_.mutex);
        notifyTarget_.pump = nullptr;
    }
    if (pumpFactory_ && pump_) {
        pumpFactory_->ReleasePump(&pump_);
    }
    ownPump_.reset();
    {
        std::lock_guard lock(inFlightMutex_);
        // Delivery messages still queued on the owner's pump point at these; DeliverTo no longer
        // finds this processor, so they are freed only here.
        for (SessionData* data : inFlight_) {
            delete data;
        }
        inFlight_.clear();
    }
    process_.reset();
    SetCallback(nullptr);
    codec_.Release();
}

// Also fails, changing nothing, when already attached to an owner or when the factory gives no
// session pump.
bool ServerMsgProcessor::Init(IAppComponent* app, PumpHandler* owner) {
    kx::ISessionManager* sessions = app ? app->GetSessionManager() : nullptr;
    kx::IMsgPumpFactory* factory = app ? app->GetMsgPumpFactory() : nullptr;
    if (!sessions || !factory || !owner || owner_) {
        return false;
    }
    kx::IMsgPump* pump = nullptr;
    if (!factory->CreatePump(kx::kPumpKindSession, &pump) || !pump) {
        return false;
    }
    sessions_ = sessions;
    pumpFactory_ = factory;
    pump_ = pump;
    codec_.Init();
    ownPump_ = std::make_unique<PumpHandler>();
    ownPump_->SetPump(pump_);
    ownPump_->SetTarget(reinterpret_cast<intptr_t>(this));
    ownPump_->RegisterHandler(this);
    ownPump_->Start();
    {
        std::lock_guard lock(notifyTarget_.mutex);
        // From here session notifications reach the own pump; before it OnSessionNotify drops
        // them.
        notifyTarget_.pump = ownPump_.get();
    }
    owner_ = owner;
    {
        LiveProcessors& live = LiveProcessors::Get();
        std::lock_guard lock(live.mutex);
        // The owner is recorded with the processor so that a later destructor on the same pump can
        // pass the route to this one.
        live.entries.emplace_back(this, owner_);
    }
    owner_->RegisterHandler(this);
    // The processor that registers last on a pump holds its SESSION_MSG_DELIVER route and forwards
    // every processor's results through DeliverTo.
    owner_->RegisterMsg(SESSION_MSG_DELIVER, this);
    return true;
}

uint16_t ServerMsgProcessor::Create1(const WBASELIB::WString& link, const WBASELIB::WString&,
                                     uint16_t appId, Callback callback) {
    // The wide link is cut to kLinkBytes UTF-8 bytes without splitting a character; Create2 passes
    // its narrow link unchanged.
    return Create(protoxml::Utf8Cut(link, kLinkBytes), appId, std::move(callback), "Create1");
}

uint16_t ServerMsgProcessor::Create2(const std::string& link, const std::string&, uint16_t appId,
                                     Callback callback) {
    return Create(link, appId, std::move(callback), "Create2");
}

uint16_t ServerMsgProcessor::Create(const std::string& link, uint16_t appId, Callback callback,
                                    const char* who) {
    // Closing first means a second Create replaces the open session instead of leaving it open.
    Closed();
    SetCallback(std::move(callback));
    if (ownPump_) {
        // Registered on each Create; the notification set up next names SESSION_MSG_NOTIFY as the
        // id to post and notifyTarget_ as the context OnSessionNotify receives.
        ownPump_->RegisterMsg(SESSION_MSG_NOTIFY, this);
    }
    notify_ = {kx::kSessionNotifyCallback, &ServerMsgProcessor::OnSessionNotify, SESSION_MSG_NOTIFY,
               &notifyTarget_};
    // The session type is always 0, as the trace below prints.
    const uint16_t session =
        sessions_ ? sessions_->CreateSession(link.c_str(), 0, appId, &notify_) : 0;
    sessionId_ = session;
    KX_TRACE("ServerMsgProcessor::%s link:%s, type:%d ,appid:%d, session:%d.\n", who, link.c_str(),
             0, static_cast<int>(appId), static_cast<int>(session));
    return session;
}

void ServerMsgProcessor::Closed() {
    KX_TRACE("%s()\n", "meetingcore::ServerMsgProcessor::Closed");
    SetCallback(nullptr);
    // exchange(0) comes first, so SendRequest and GetServerAddr see no session from here on, and a
    // second Closed does nothing.
    if (const uint16_t session = sessionId_.exchange(0); session != 0 && sessions_) {
        // Closing frees the session's records, which the own pump may be reading.
        std::lock_guard lock(recordMutex_);
        sessions_->CloseSession(session);
    }
}

void ServerMsgProcessor::SetCallback(Callback callback) {
    // previous is declared before the lock, so the old callback is destroyed after the mutex is
    // released and its destructor never runs under callbackMutex_.
    Callback previous;
    std::lock_guard lock(callbackMutex_);
    previous = std::exchange(callback_, std::move(callback));
}

bool ServerMsgProcessor::SendData(const TiXmlElement* cmd) {
    uint16_t command = 0;
    if (!cmd || !WBASELIB::XmlGetCmdId(cmd, &command)) {
        return false;
    }
    // The session number is read once, so the trace and the send use the same value even if Closed
    // runs meanwhile.
    const uint16_t session = sessionId_;
    KX_TRACE("ServerMsgProcessor::SendData session:%u, Command:%u.\n",
             static_cast<unsigned>(session), static_cast<unsigned>(command));
    // The lambda runs inside Encode under the codec lock; the frame counts as taken only when
    // SendSessionData answers 0.
    return codec_.Encode(*cmd, [this, session](const uint8_t* frame, std::size_t length) {
        return sessions_ &&
               sessions_->SendSessionData(session, frame, static_cast<uint32_t>(length)) == 0;
    });
}

bool ServerMsgProcessor::GetServerAddr(uint32_t& ip, int& port) const {
    kx::SessionAddrInfo info;
    const uint16_t session = sessionId_;
    // Session 0 is never asked about; a negative answer from GetSessionInfo means no address.
    if (!sessions_ || session == 0 || sessions_->GetSessionInfo(session, &info) < 0) {
        return false;
    }
    ip = info.ip;
    port = info.port;
    return true;
}

bool ServerMsgProcessor::GetServerAddr(std::string& addr, int& port) const {
    uint32_t ip = 0;
    if (!GetServerAddr(ip, port)) {
        return false;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF,
                  (ip >> 24) & 0xFF);
    addr = text;
    return true;
}

bool ServerMsgProcessor::RegisterRecordMsg() {
    return ownPump_ && ownPump_->RegisterMsg(SESSION_MSG_RECORD, this);
}

// Runs on the session manager's thread. Holding the target's mutex keeps the destructor from
// clearing the pump while the message is posted. A zero msgId is ignored.
void ServerMsgProcessor::OnSessionNotify(uint32_t msgId, intptr_t param1, intptr_t sessionId,
                                         void* extra, void* context) {
    auto* target = static_cast<NotifyTarget*>(context);
    if (!target || msgId == 0) {
        return;
    }
    std::lock_guard lock(target->mutex);
    if (target->pump) {
        target->pump->PostMsg(msgId, param1, sessionId, extra);
    }
}

bool ServerMsgProcessor::HandleProcess(commonutil::Message* msg) {
    switch (msg->msgId) {
        case SESSION_MSG_NOTIFY: {
            // The session number is taken before FreeMsg, since the message is not used after it
            // is freed.
            const auto sessionId = static_cast<uint16_t>(msg->param2);
            ownPump_->FreeMsg(msg);
            if (owner_ && process_) {
                // Without an owner or event process the notification is dropped and the records
                // stay unread.
                ReadRecords(sessionId);
            }
            break;
        }
        case SESSION_MSG_RECORD: {
            // Ownership is taken before FreeMsg, so the handed record and its bytes are freed even
            // when they are not processed.
            std::unique_ptr<HandedSessionRecord> handed(
                static_cast<HandedSessionRecord*>(msg->extra));
            ownPump_->FreeMsg(msg);
            if (handed && owner_ && process_) {
                ProcessRecord(handed->record);
            }
            break;
        }
        case SESSION_MSG_DELIVER: {
            // extra is the processor that posted the result, which may be another one on the same
            // owner's pump, since only one of them holds the route.
            auto* target = static_cast<ServerMsgProcessor*>(msg->extra);
            const int type = static_cast<int>(msg->param1);
            auto* data = reinterpret_cast<SessionData*>(msg->param2);
            owner_->FreeMsg(msg);
            DeliverTo(target, type, data);
            break;
        }
        default:
            return false;
    }
    return true;
}

void ServerMsgProcessor::ReadRecords(uint16_t sessionId) {
    // The lock is taken anew for each record, so Closed can get in between records. The loop ends
    // when the session manager has no record left.
    for (;;) {
        // A record lives until the session is closed: Closed waits for the one in hand.
        std::lock_guard lock(recordMutex_);
        const kx::SessionRecord* record = sessions_->ReadSessionRecord(sessionId);
        if (!record) {
            return;
        }
        ProcessRecord(*record);
    }
}

void ServerMsgProcessor::ProcessRecord(const kx::SessionRecord& record) {
    auto data = std::make_unique<SessionData>();
    data->session = record.sessionId;
    // Records of other types are session events: they are posted with a SessionData carrying only
    // the session number.
    if (record.type == kx::SESSION_EVENT_DATA) {
        TiXmlElement cmd("cmd");
        const std::span<const uint8_t> frame =
            record.data ? std::span<const uint8_t>(record.data, record.length)
                        : std::span<const uint8_t>();
        // A frame that does not decode is dropped without any callback.
        if (!codec_.Decode(frame, &cmd)) {
            KX_TRACE("FrontServerProtocol::ProcessSessionData: cann't En Data.\n");
            return;
        }
        // The event process fills data; when it answers false the record is dropped.
        if (!process_->Process(&cmd, data.get())) {
            return;
        }
    }
    SessionData* posted = data.get();
    {
        std::lock_guard lock(inFlightMutex_);
        // Entered before posting, so that Deliver, which may run on the owner's pump at once,
        // finds it.
        inFlight_.insert(posted);
    }
    // From here the data belongs to inFlight_: it is freed by Deliver, by the failed-post branch
    // below, or by the destructor.
    data.release();
    // The record type travels in param1, the data pointer in param2 and the posting processor in
    // extra, as HandleProcess reads them.
    if (!owner_->PostMsg(SESSION_MSG_DELIVER, static_cast<intptr_t>(record.type),
                         reinterpret_cast<intptr_t>(posted), this)) {
        std::lock_guard lock(inFlightMutex_);
        inFlight_.erase(posted);
        delete posted;
    }
}

void ServerMsgProcessor::DeliverTo(ServerMsgProcessor* target, int type, SessionData* data) {
    {
        LiveProcessors& live = LiveProcessors::Get();
        std::lock_guard lock(live.mutex);
        // A processor missing from the registry has been destroyed, and its destructor already
        // freed this data, so neither is touched.
        const bool alive = std::any_of(live.entries.begin(), live.entries.end(),
                                       [target](const auto& e) { return e.first == target; });
        if (!alive) {
            return;  // its results went with it
        }
    }
    target->Deliver(type, data);
}

void ServerMsgProcessor::Deliver(int type, SessionData* data) {
    {
        std::lock_guard lock(inFlightMutex_);
        // erase answering 0 means the data is not one of this processor's in-flight results, so it
        // is not freed here.
        if (inFlight_.erase(data) == 0) {
            return;
        }
    }
    // The data is freed when Deliver returns; a callback must not keep the pointer.
    std::unique_ptr<SessionData> owned(data);
    // A copy: the callback may replace or clear the stored one (Closed, SetCallback).
    Callback callback;
    {
        std::lock_guard lock(callbackMutex_);
        callback = callback_;
    }
    // With no callback set, as after Closed, the result is freed unseen.
    if (callback) {
        callback(type, owned.get());
    }
}

}  // namespace meetingcore
