/*
 * Exposes the session engine's listening side through IWNetwork: each call forwards unchanged to
 * the shared engine, opening or closing TCP listens and registering or unregistering applications
 * by id. The destructor is private, so outside code can neither delete it nor make one on the
 * stack.
 */
#pragma once

#include "SessionFacade.h"
#include "kx/IWNetwork.h"

namespace kx::framework {

// The listening side of the session engine.
class NetworkService final : public SessionFacade<IWNetwork> {
public:
    explicit NetworkService(std::shared_ptr<SessionEngine> engine)
        : SessionFacade(std::move(engine), IID_IWNetwork) {}

    KXRESULT AddTcpListen(const char* address, uint16_t port, uint16_t* boundPort) override {
        return Engine().AddListen(address, port, boundPort);
    }
    void RemoveTcpListen(uint16_t port) override { Engine().RemoveListen(port); }
    KXRESULT RegisterApplication(uint16_t appId, const SessionNotify* notify) override {
        return Engine().RegisterApplication(appId, notify);
    }
    void UnregisterApplication(uint16_t appId) override { Engine().UnregisterApplication(appId); }

private:
    ~NetworkService() override = default;
};

}  // namespace kx::framework
