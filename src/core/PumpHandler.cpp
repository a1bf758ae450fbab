/*
 * Wraps a borrowed message pump so that its messages come from the handler's own pool. Every call
 * forwards to the pump, and does nothing or answers false while none is set.
 */
#include "core/PumpHandler.h"

namespace meetingcore {

PumpHandler::~PumpHandler() = default;

void PumpHandler::SetPump(kx::IMsgPump* pump) {
    pump_ = pump;
    if (pump_) {
        pump_->SetMsgPool(&pool_);
    }
}

bool PumpHandler::Start() {
    if (!pump_) {
        return false;
    }
    // The pool is handed over again at each start, not only in SetPump.
    pump_->SetMsgPool(&pool_);
    return pump_->Start(target_);
}

void PumpHandler::Stop() {
    if (pump_) {
        pump_->Stop();
    }
}

bool PumpHandler::RegisterHandler(commonutil::IMsgHandler* handler) {
    return pump_ && pump_->RegisterHandler(handler);
}

void PumpHandler::UnregisterHandler(commonutil::IMsgHandler* handler) {
    if (pump_)
        pump_->UnregisterHandler(handler);
}

bool PumpHandler::RegisterMsg(uint32_t msgId, commonutil::IMsgHandler* handler) {
    return pump_ && pump_->RegisterMsg(msgId, handler);
}

void PumpHandler::UnregisterMsg(uint32_t msgId) {
    if (pump_)
        pump_->UnregisterMsg(msgId);
}

bool PumpHandler::PostMsg(uint32_t msgId, intptr_t param1, intptr_t param2, void* extra) {
    if (!pump_) {
        return false;
    }
    commonutil::Message* msg = pool_.Alloc();
    if (!msg) {
        return false;
    }
    msg->msgId = msgId;
    msg->param1 = param1;
    msg->param2 = param2;
    msg->extra = extra;
    // A refused message was not taken by the pump, so it goes back to the pool here; a posted one
    // comes back through FreeMsg once handled.
    if (!pump_->PostMsg(msg)) {
        pool_.Free(msg);
        return false;
    }
    return true;
}

}  // namespace meetingcore
