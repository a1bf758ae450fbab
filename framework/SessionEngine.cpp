/*
 * Runs client and accepted sessions on one io thread. Each session queues its events and received
 * bodies as records and tells its owner's notify function only that a record of some type is
 * ready; the owner then reads the records one by one with ReadRecord. mutex_ guards the maps, the
 * limits and the stopped flag. Each session's own mutex guards its queue and links, and its
 * notifyGate orders notifications against closing. Handlers on the io thread hold only weak
 * references to sessions, so a closed session can be freed while its connection winds down.
 */
#include "SessionEngine.h"

#include <atomic>

#include "platform/net/Link.h"

namespace kx::framework {

using platform::net::Acceptor;
using platform::net::Connection;
using platform::net::Connector;

namespace {

// Keeps a record together with the bytes its data pointer refers to, so the pointer stays valid as
// long as the box lives.
struct RecordBox {
    SessionRecord record;
    std::vector<uint8_t> bytes;
};

// Takes the value under `key` out of the map (under the caller's lock); none when absent.
template <class Map>
typename Map::mapped_type TakeOut(Map& map, typename Map::key_type key) {
    auto it = map.find(key);
    if (it == map.end())
        return {};
    typename Map::mapped_type value = std::move(it->second);
    map.erase(it);
    return value;
}

}  // namespace

struct SessionEngine::Session {
    Session(uint16_t sessionId, uint16_t app, const SessionNotify& n)
        : id(sessionId), appId(app), notify(n) {}

    // Queues a record and tells the owner.
    void Push(uint32_t type, std::vector<uint8_t> bytes = {}) {
        {
            std::lock_guard lock(mutex);
            // Once the session is closed, the record is dropped without notice.
            if (closed)
                return;
            auto box = std::make_unique<RecordBox>();
            box->bytes = std::move(bytes);
            box->record = {type, id, box->bytes.empty() ? nullptr : box->bytes.data(),
                           static_cast<uint32_t>(box->bytes.size()), appId};
            pending.push_back(std::move(box));
        }
        // The notification runs outside mutex, so the function can call ReadRecord for this
        // session without deadlock. closed is checked again under the gate because Close may have
        // run since the record was queued.
        std::lock_guard gate(notifyGate);
        if (!closed && notify.func) {
            notify.func(notify.msgId, static_cast<intptr_t>(type), id, nullptr, notify.context);
        }
    }

    // Marks the session closed; once this returns no notification runs or starts.
    void MarkClosed() {
        // Taking the gate waits for a notification running on another thread to return before
        // closed is set.
        std::lock_guard gate(notifyGate);
        closed = true;
    }

    const uint16_t id;
    const uint16_t appId;
    const SessionNotify notify;
    std::atomic<bool> closed{false};
    // Held while the owner's function runs, so that closing waits for a call under way; a
    // function that closes its own session takes it again on the same thread.
    std::recursive_mutex notifyGate;

    std::mutex mutex;  // guards what follows
    std::deque<std::unique_ptr<RecordBox>> pending;
    std::unique_ptr<RecordBox> current;  // the record last handed out
    std::shared_ptr<Connector> connector;
    std::shared_ptr<Connection> connection;
};

SessionEngine::~SessionEngine() {
    Stop();
}

bool SessionEngine::EnsureRunning() {
    return !stopped_ && io_.Start();
}

uint16_t SessionEngine::NextId() {
    for (int tries = 0; tries < 65535; ++tries) {
        // Numbers run from 1 to 65535 and skip 0, which means failure; after 65535 the next number
        // is 1. At most 65535 tries visit every number once, so 0 comes back only when all numbers
        // are in use.
        lastId_ = static_cast<uint16_t>(lastId_ == 65535 ? 1 : lastId_ + 1);
        if (!sessions_.contains(lastId_)) {
            return lastId_;
        }
    }
    return 0;
}

std::shared_ptr<SessionEngine::Session> SessionEngine::Find(uint16_t sessionId) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(sessionId);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<SessionEngine::Session> SessionEngine::AddSession(uint16_t appId,
                                                                  const SessionNotify& notify) {
    const uint16_t id = NextId();
    if (id == 0)
        return nullptr;
    // This runs under mutex_, like NextId, so one number cannot be given out twice.
    auto session = std::make_shared<Session>(id, appId, notify);
    sessions_[id] = session;
    return session;
}

uint16_t SessionEngine::CreateSession(const char* link, int sessionType, uint16_t appId,
                                      const SessionNotify* notify) {
    // Only callback notification is supported. Any other kind, or a missing function, fails with
    // 0, which is never a session number.
    if (!link || !notify || !notify->func || notify->kind != kSessionNotifyCallback) {
        return 0;
    }
    std::vector<platform::net::LinkPiece> pieces = platform::net::ParseLink(link);
    if (pieces.empty()) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    if (!EnsureRunning()) {
        return 0;
    }
    std::shared_ptr<Session> session = AddSession(appId, *notify);
    if (!session) {
        return 0;
    }
    std::weak_ptr<Session> weakSession = session;
    const platform::net::Hello hello{appId, static_cast<uint16_t>(sessionType)};
    // The session's mutex is held while the connector starts. A result delivered at once on the io
    // thread then waits until connector is stored, so its reset cannot run before the assignment.
    std::lock_guard sessionLock(session->mutex);
    session->connector = Connector::Start(
        io_.Context(), std::move(pieces), hello, limits_,
        [this, weakSession](Connector::Result result, std::shared_ptr<Connection> c) {
            auto s = weakSession.lock();
            // If the session was closed or freed before the result came, the connection that
            // arrives is closed.
            if (!s || s->closed) {
                if (c)
                    c->Close();
                return;
            }
            {
                std::lock_guard l(s->mutex);
                // The connector is finished either way, so Close has none left to cancel.
                s->connector.reset();
            }
            if (result == Connector::Result::Accepted) {
                Attach(s, std::move(c), SESSION_EVENT_CREATED);
            } else {
                s->Push(SESSION_EVENT_CREATE_FAIL);
            }
        });
    return session->id;
}

void SessionEngine::Attach(const std::shared_ptr<Session>& session,
                           std::shared_ptr<Connection> connection, uint32_t event) {
    {
        std::lock_guard lock(session->mutex);
        if (session->closed) {
            // A session closed during connecting or accepting drops the new connection.
            connection->Close();
            return;
        }
        session->connection = connection;
    }
    // The owner may send as soon as it reads the event; reading starts after it is queued.
    session->Push(event);
    std::weak_ptr<Session> weak = session;
    connection->Start({[weak](std::vector<uint8_t> body) {
                           if (auto s = weak.lock())
                               s->Push(SESSION_EVENT_DATA, std::move(body));
                       },
                       // Every end is one closed record, a server that stopped reading
                       // (the send queue passed its limit) included.
                       [weak](Connection::CloseReason) {
                           if (auto s = weak.lock())
                               s->Push(SESSION_EVENT_CLOSED);
                       }});
}

int SessionEngine::Send(uint16_t sessionId, const uint8_t* data, uint32_t length) {
    std::shared_ptr<Session> session = Find(sessionId);
    // An unknown session, or a null buffer with a nonzero length, gives 1. A null buffer of length
    // 0 goes on to be sent as empty.
    if (!session || (!data && length > 0)) {
        return 1;
    }
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(session->mutex);
        connection = session->connection;
    }
    if (!connection) {
        return 2;  // not connected (yet, or any more)
    }
    // Returns 3 when the connection refuses the bytes.
    return connection->Send({data, length}) ? 0 : 3;
}

KXRESULT SessionEngine::GetInfo(uint16_t sessionId, SessionAddrInfo* info) {
    std::shared_ptr<Session> session = Find(sessionId);
    if (!session || !info) {
        return KX_E_INVALIDARG;
    }
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(session->mutex);
        connection = session->connection;
    }
    if (!connection) {
        return KX_E_FAIL;
    }
    asio::ip::address address = connection->RemoteEndpoint().address();
    // A v4-mapped IPv6 peer is reported as its IPv4 address; any other IPv6 peer fails.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    if (!address.is_v4()) {
        return KX_E_FAIL;
    }
    const auto bytes = address.to_v4().to_bytes();
    info->ip = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
               (uint32_t{bytes[3]} << 24);
    // The port is asio's value, in host order.
    info->port = connection->RemoteEndpoint().port();
    return KX_OK;
}

const SessionRecord* SessionEngine::ReadRecord(uint16_t sessionId) {
    std::shared_ptr<Session> session = Find(sessionId);
    if (!session) {
        return nullptr;
    }
    std::lock_guard lock(session->mutex);
    // Each call frees the record handed out before. A returned pointer is therefore valid only
    // until the next ReadRecord or Close for the session, even when nothing is pending.
    session->current.reset();
    if (session->pending.empty()) {
        return nullptr;
    }
    session->current = std::move(session->pending.front());
    session->pending.pop_front();
    return &session->current->record;
}

void SessionEngine::Close(uint16_t sessionId) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        // Removing the number first makes Find fail for it at once, so later Send and ReadRecord
        // calls see an unknown session.
        session = TakeOut(sessions_, sessionId);
    }
    if (!session)
        return;
    // Closing waits for a running notification before the queue is cleared. The connection is
    // closed and the connector cancelled outside the session mutex.
    session->MarkClosed();
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Connector> connector;
    {
        std::lock_guard lock(session->mutex);
        session->pending.clear();
        session->current.reset();
        connection = std::move(session->connection);
        connector = std::move(session->connector);
    }
    if (connection)
        connection->Close();
    if (connector)
        connector->Cancel();
}

void SessionEngine::Stop() {
    std::map<uint16_t, std::shared_ptr<Session>> sessions;
    std::map<uint16_t, std::shared_ptr<Acceptor>> listeners;
    {
        std::lock_guard lock(mutex_);
        // stopped_ keeps CreateSession, AddListen and accepted connections from adding anything
        // after the maps are taken. Working on the swapped copies lets the closes run without
        // mutex_. A second Stop, such as the destructor's, finds the maps empty.
        stopped_ = true;
        sessions.swap(sessions_);
        listeners.swap(listeners_);
        applications_.clear();
    }
    for (auto& [id, session] : sessions) {
        session->MarkClosed();
        std::lock_guard lock(session->mutex);
        if (session->connection)
            session->connection->Close();
        if (session->connector)
            session->connector->Cancel();
    }
    for (auto& [port, listener] : listeners) {
        listener->Close();
    }
    // io_.Stop comes after every close and cancel has been asked for, and before the links are
    // released below.
    io_.Stop();
    // The connections go while the context still exists.
    for (auto& [id, session] : sessions) {
        std::lock_guard lock(session->mutex);
        session->connection.reset();
        session->connector.reset();
    }
}

void SessionEngine::SetLimits(uint32_t connectMs, uint32_t keepAliveMs, uint32_t idleMs,
                              uint32_t maxPacket) {
    std::lock_guard lock(mutex_);
    using std::chrono::milliseconds;
    // A zero leaves that limit as it is. The limits go to connectors and listeners started after
    // this call.
    if (connectMs)
        limits_.connectTimeout = milliseconds(connectMs);
    if (keepAliveMs)
        limits_.keepAliveAfter = milliseconds(keepAliveMs);
    if (idleMs)
        limits_.idleLimit = milliseconds(idleMs);
    if (maxPacket)
        limits_.maxPacket = maxPacket;
}

KXRESULT SessionEngine::AddListen(const char* address, uint16_t port, uint16_t* boundPort) {
    // Only local helpers connect to the client: a listener on another interface would open the
    // client to the network.
    asio::error_code bad;
    if (!address || !asio::ip::make_address(address, bad).is_loopback() || bad) {
        return KX_E_INVALIDARG;
    }
    std::lock_guard lock(mutex_);
    if (!EnsureRunning()) {
        return KX_E_FAIL;
    }
    std::error_code ec;
    auto acceptor = Acceptor::Listen(
        io_.Context(), address, port, limits_,
        [this](const platform::net::Hello& hello) { return Route(hello); }, ec);
    if (!acceptor) {
        return KX_E_FAIL;
    }
    // The listener is kept under the port the acceptor reports, which is the number boundPort
    // returns and RemoveListen takes.
    listeners_[acceptor->Port()] = acceptor;
    if (boundPort)
        *boundPort = acceptor->Port();
    return KX_OK;
}

void SessionEngine::RemoveListen(uint16_t port) {
    std::shared_ptr<Acceptor> acceptor;
    {
        std::lock_guard lock(mutex_);
        acceptor = TakeOut(listeners_, port);
    }
    if (acceptor)
        acceptor->Close();
}

KXRESULT SessionEngine::RegisterApplication(uint16_t appId, const SessionNotify* notify) {
    if (!notify || !notify->func || notify->kind != kSessionNotifyCallback) {
        return KX_E_INVALIDARG;
    }
    std::lock_guard lock(mutex_);
    // A second registration of the same appId fails and keeps the first notify.
    return applications_.emplace(appId, *notify).second ? KX_OK : KX_E_FAIL;
}

void SessionEngine::UnregisterApplication(uint16_t appId) {
    std::lock_guard lock(mutex_);
    // Sessions already accepted keep the notify that was copied when they were made.
    applications_.erase(appId);
}

Acceptor::AcceptHandler SessionEngine::Route(const platform::net::Hello& hello) {
    SessionNotify notify;
    {
        std::lock_guard lock(mutex_);
        auto it = applications_.find(hello.appId);
        if (stopped_ || it == applications_.end()) {
            // An empty handler is returned for an unknown application or after Stop.
            return {};
        }
        notify = it->second;
    }
    // The notify is copied now, so unregistering later does not change this connection's owner.
    return [this, notify](std::shared_ptr<Connection> connection, const platform::net::Hello& h) {
        std::shared_ptr<Session> session;
        {
            std::lock_guard lock(mutex_);
            // stopped_ is checked again because Stop may run between routing and accepting.
            if (!stopped_)
                session = AddSession(h.appId, notify);
        }
        if (!session) {
            connection->Close();
            return;
        }
        Attach(session, std::move(connection), SESSION_EVENT_ACCEPTED);
    };
}

}  // namespace kx::framework
