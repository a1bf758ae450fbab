/*
 * Adds the client's calls to the shared per-session ones: creating outgoing sessions, stopping the
 * whole engine and setting its transport limits. Each call is passed straight to the engine.
 */
#pragma once

#include "SessionFacade.h"
#include "kx/ISessionManager.h"

namespace kx::framework {

// The client side of the session engine.
class SessionManager final : public SessionFacade<ISessionManager> {
public:
    explicit SessionManager(std::shared_ptr<SessionEngine> engine)
        : SessionFacade(std::move(engine), IID_ISessionManager2) {}

    uint16_t CreateSession(const char* link, int sessionType, uint16_t appId,
                           const SessionNotify* notify) override {
        return Engine().CreateSession(link, sessionType, appId, notify);
    }
    // Stop ends every session and listener of the shared engine, not only this manager's.
    void Stop() override { Engine().Stop(); }
    void SetTransportLimits(uint32_t connectMs, uint32_t keepAliveMs, uint32_t idleMs,
                            uint32_t maxPacket) override {
        Engine().SetLimits(connectMs, keepAliveMs, idleMs, maxPacket);
    }

private:
    ~SessionManager() override = default;
};

}  // namespace kx::framework
