#pragma once

#include <memory>

#include "RefCounted.h"
#include "SessionEngine.h"
#include "kx/IWNetwork.h"

namespace kx::framework {

// The listening side of the session engine.
class NetworkService final : public RefCounted<IWNetwork> {
public:
    explicit NetworkService(std::shared_ptr<SessionEngine> engine) : engine_(std::move(engine)) {}

    KXRESULT QueryInterface(const Guid& iid, void** out) override;
    KXRESULT AddTcpListen(const char* address, uint16_t port, uint16_t* boundPort) override {
        return engine_->AddListen(address, port, boundPort);
    }
    void RemoveTcpListen(uint16_t port) override { engine_->RemoveListen(port); }
    KXRESULT RegisterApplication(uint16_t appId, const SessionNotify* notify) override {
        return engine_->RegisterApplication(appId, notify);
    }
    void UnregisterApplication(uint16_t appId) override { engine_->UnregisterApplication(appId); }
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

private:
    ~NetworkService() override = default;

    std::shared_ptr<SessionEngine> engine_;
};

}  // namespace kx::framework
