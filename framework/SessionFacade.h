/*
 * Forwards sending, address lookup, record reading and closing by session number to one shared
 * SessionEngine; derived classes add their side's calls through Engine(). Several facades can hold
 * the same engine, and the shared_ptr keeps it alive while any of them does.
 */
#pragma once

#include <memory>

#include "RefCounted.h"
#include "SessionEngine.h"

namespace kx::framework {

// The per-session operations both sides of the session engine share, over interface I.
template <class I>
class SessionFacade : public RefCounted<I> {
public:
    // iid is the identifier QueryInterface answers besides IKXUnknown.
    SessionFacade(std::shared_ptr<SessionEngine> engine, const Guid& iid)
        : engine_(std::move(engine)), iid_(iid) {}

    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        // this->template is needed because Offer belongs to a dependent base.
        return this->template Offer<I>(this, iid_, iid, out);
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

protected:
    ~SessionFacade() override = default;
    SessionEngine& Engine() { return *engine_; }

private:
    std::shared_ptr<SessionEngine> engine_;
    const Guid iid_;
};

}  // namespace kx::framework
