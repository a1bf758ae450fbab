#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "kx/IMsgPump.h"

namespace uiframework {

// Runs work on a meeting's pump, where the meeting's start-up and room live, and waits for it.
// The work must not wait for the caller's thread.
class PumpCall final : public commonutil::IMsgHandler {
public:
    // Each PumpCall has a message id of its own from this range, so that several of them can
    // share a pump.
    static constexpr uint32_t kFirstRunMsg = 0x55490000;

    explicit PumpCall(kx::IMsgPump* pump);
    PumpCall(const PumpCall&) = delete;
    PumpCall& operator=(const PumpCall&) = delete;
    ~PumpCall() override;

    // False when the pump would not take the work (it has then not run).
    bool Run(const std::function<void()>& work);
    // Queues work on the pump without waiting (for threads the pump may itself wait for).
    // False when the pump would not take it (it then never runs).
    bool Post(std::function<void()> work);
    bool HandleProcess(commonutil::Message* msg) override;

private:
    kx::IMsgPump* pump_;
    const uint32_t msgId_;
    kx::MsgPool pool_{8};
    // Posted work in posting order: the pump hands the messages over in the same order.
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace uiframework
