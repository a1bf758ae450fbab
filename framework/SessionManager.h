#pragma once

#include <memory>

#include "RefCounted.h"
#include "SessionEngine.h"
#include "kx/ISessionManager.h"

namespace kx::framework {

// The client side of the session engine.
class SessionManager final : public RefCounted<ISessionManager> {
public:
    explicit SessionManager(std::shared_ptr<SessionEngine> engine) : engine_(std::move(engine)) {}

    KXRESULT QueryInterface(const Guid& iid, void** out) override;
    uint16_t CreateSession(const char* link, int sessionType, uint16_t appId,
                           const SessionNotify* notify) override {
        return engine_->CreateSession(link, sessionType, appId, notify);
    }
    int SendSessionData(uint16_t sessionId, const uint8_t* data, uint32_t length) override {
        return engine_->Send(sessionId, data, length);
    }
    KXRESULT GetSessionInfo(uint16_t sessionId, SessionAddrInfo* info) override {
        return engine_->GetInfo(sessionId, info);
    }
    const SessionRecord* ReadSessionRecord(uint16_t sessionId) override {
        return engine_->ReadRecord(sessionId);
    }
    void CloseSession(uint16_t sessionId) override { engine_->Close(sessionId); }
    void Stop() override { engine_->Stop(); }
    void SetTransportLimits(uint32_t connectMs, uint32_t keepAliveMs, uint32_t idleMs,
                            uint32_t maxPacket) override {
        engine_->SetLimits(connectMs, keepAliveMs, idleMs, maxPacket);
    }

private:
    ~SessionManager() override = default;

    std::shared_ptr<SessionEngine> engine_;
};

}  // namespace kx::framework
