#pragma once

#include <cstdint>

#include "base/WElementAllocator.h"
#include "kx/MsgHandler.h"

namespace kx {

using MsgPool = WBASELIB::WElementAllocator<commonutil::Message>;

// A message pump: one thread that hands each posted message to the handler registered for its
// id, one at a time, in posting order. Pumps are made and destroyed by the pump factory.
class IMsgPump {
public:
    // The pool that posted messages come from. Messages nobody takes (no handler for the id,
    // a handler answering false, messages left when the pump stops) go back to it.
    virtual void SetMsgPool(MsgPool* pool) = 0;
    // The kind the factory made the pump with.
    virtual int GetKind() const = 0;
    // Starts the pump's thread; `target` is an opaque value kept for GetTarget. True when the
    // thread runs (also when it already did).
    virtual bool Start(intptr_t target) = 0;
    // Stops and joins the thread; waiting messages go back to the pool. From the pump's own
    // thread this only asks the thread to end after the current message.
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual intptr_t GetTarget() const = 0;

    // Attaches a handler to the pump. Attaching twice is harmless.
    virtual bool RegisterHandler(commonutil::IMsgHandler* handler) = 0;
    // Detaches a handler and drops every message id registered for it. When called from another
    // thread while the handler runs on the pump, waits until that call returns; afterwards the
    // handler is never called again.
    virtual void UnregisterHandler(commonutil::IMsgHandler* handler) = 0;
    // Routes message id `msgId` to `handler` (replacing an earlier registration of that id).
    virtual bool RegisterMsg(uint32_t msgId, commonutil::IMsgHandler* handler) = 0;
    virtual void UnregisterMsg(uint32_t msgId) = 0;

    // Queues a message taken from the pump's pool; any thread. False when the pump is
    // stopped or its queue is full: the message then stays with the caller.
    virtual bool PostMsg(commonutil::Message* msg) = 0;
    // Gives a message back to the pump's pool.
    virtual void FreeMsg(commonutil::Message* msg) = 0;

protected:
    ~IMsgPump() = default;
};

}  // namespace kx
