/*
 * Builds a ComponentFactory directly, asks it for the message-pump factory, creates one
 * application pump and starts the public PumpHandler owner on it. Stop, also run by the
 * destructor, stops and detaches the handler and releases the pump; it does nothing when no pump
 * was made.
 */
#pragma once

#include "ComponentFactory.h"
#include "core/PumpHandler.h"
#include "kx/IMsgPumpFactory.h"
#include "kx/KXPtr.h"

namespace testsupport {

// The framework's message-pump factory, without loading the framework library, and one
// started pump for the owner of a server processor.
class OwnerPump {
public:
    OwnerPump() = default;
    OwnerPump(const OwnerPump&) = delete;
    OwnerPump& operator=(const OwnerPump&) = delete;
    ~OwnerPump() { Stop(); }

    bool Start() {
        factory_ =
            kx::KXPtr<kx::IComponentFactory>::Attach(new kx::framework::ComponentFactory({}));
        // A negative result from CreateComponent means failure; pumps_ is filled through PutVoid.
        if (factory_->CreateComponent(kx::CLSID_MsgPumpFactory, kx::IID_IMsgPumpFactory, nullptr,
                                      pumps_.PutVoid()) < 0 ||
            !pumps_->CreatePump(kx::kPumpKindApplication, &pump_)) {
            return false;
        }
        owner.SetPump(pump_);
        return owner.Start();
    }
    void Stop() {
        if (pump_) {
            owner.Stop();
            owner.SetPump(nullptr);
            pumps_->ReleasePump(&pump_);
        }
    }

    kx::IMsgPumpFactory* Factory() { return pumps_.Get(); }

    meetingcore::PumpHandler owner;

private:
    kx::KXPtr<kx::IComponentFactory> factory_;
    kx::KXPtr<kx::IMsgPumpFactory> pumps_;
    kx::IMsgPump* pump_ = nullptr;
};

}  // namespace testsupport
