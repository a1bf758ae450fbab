#pragma once

#include <cstdint>

#include "base/WElementAllocator.h"
#include "kx/IMsgPump.h"

namespace meetingcore {

// A pump from the pump factory together with its target and the pool its messages come from.
// The owner keeps the pump itself (and releases it through the factory); the handler only
// uses it. The pump must be stopped before the handler goes, since its pool goes with it.
class PumpHandler {
public:
    static constexpr std::size_t kPoolGrowCount = 100;

    PumpHandler() = default;
    PumpHandler(const PumpHandler&) = delete;
    PumpHandler& operator=(const PumpHandler&) = delete;
    virtual ~PumpHandler();

    void SetPump(kx::IMsgPump* pump);
    kx::IMsgPump* GetPump() const { return pump_; }
    void SetTarget(intptr_t target) { target_ = target; }
    intptr_t GetTarget() const { return target_; }

    // Gives the pump this handler's pool and starts it with the target. False without pump or
    // when the pump does not start.
    bool Start();
    // Stops the pump; waiting messages go back to the pool.
    void Stop();

    bool RegisterHandler(commonutil::IMsgHandler* handler);
    void UnregisterHandler(commonutil::IMsgHandler* handler);
    bool RegisterMsg(uint32_t msgId, commonutil::IMsgHandler* handler);
    void UnregisterMsg(uint32_t msgId);

    // Posts a message made from the pool; false (nothing posted) without pump, when the pool
    // is exhausted or the pump refuses it.
    bool PostMsg(uint32_t msgId, intptr_t param1 = 0, intptr_t param2 = 0, void* extra = nullptr);
    // Gives a handled message back to the pool.
    void FreeMsg(commonutil::Message* msg) { pool_.Free(msg); }

private:
    kx::IMsgPump* pump_ = nullptr;
    intptr_t target_ = 0;
    kx::MsgPool pool_{kPoolGrowCount};
};

}  // namespace meetingcore
