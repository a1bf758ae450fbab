#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kx/ISessionManager.h"
#include "platform/net/Acceptor.h"
#include "platform/net/Connection.h"
#include "platform/net/Connector.h"
#include "platform/net/IoThread.h"

namespace kx::framework {

// The sessions behind the session manager and the network service: one io thread, the
// sessions by number (made by CreateSession or accepted by a listener), their pending
// records, the listeners and the registered applications. Handlers on the io thread use the
// engine directly: destruction stops and joins that thread first, so it must never be the
// thread that destroys the engine.
class SessionEngine {
public:
    SessionEngine() = default;
    SessionEngine(const SessionEngine&) = delete;
    SessionEngine& operator=(const SessionEngine&) = delete;
    ~SessionEngine();

    uint16_t CreateSession(const char* link, int sessionType, uint16_t appId,
                           const SessionNotify* notify);
    int Send(uint16_t sessionId, const uint8_t* data, uint32_t length);
    KXRESULT GetInfo(uint16_t sessionId, SessionAddrInfo* info);
    const SessionRecord* ReadRecord(uint16_t sessionId);
    void Close(uint16_t sessionId);
    void Stop();
    void SetLimits(uint32_t connectMs, uint32_t keepAliveMs, uint32_t idleMs, uint32_t maxPacket);

    KXRESULT AddListen(const char* address, uint16_t port, uint16_t* boundPort);
    void RemoveListen(uint16_t port);
    KXRESULT RegisterApplication(uint16_t appId, const SessionNotify* notify);
    void UnregisterApplication(uint16_t appId);

private:
    struct Session;

    bool EnsureRunning();  // under mutex_
    std::shared_ptr<Session> Find(uint16_t sessionId);
    // A free session number, under mutex_; 0 when all are taken.
    uint16_t NextId();
    std::shared_ptr<Session> AddSession(uint16_t appId, const SessionNotify& notify);
    // Gives the session its connection, reports `event` and starts reading.
    void Attach(const std::shared_ptr<Session>& session,
                std::shared_ptr<platform::net::Connection> connection, uint32_t event);
    platform::net::Acceptor::AcceptHandler Route(const platform::net::Hello& hello);

    std::mutex mutex_;
    platform::net::IoThread io_;
    bool stopped_ = false;
    platform::net::Limits limits_;
    uint16_t lastId_ = 0;
    std::map<uint16_t, std::shared_ptr<Session>> sessions_;
    std::map<uint16_t, std::shared_ptr<platform::net::Acceptor>> listeners_;
    std::map<uint16_t, SessionNotify> applications_;
};

}  // namespace kx::framework
