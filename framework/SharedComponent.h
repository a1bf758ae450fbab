#pragma once

#include <atomic>

#include "RefCounted.h"
#include "kx/ISharedComponent.h"

namespace kx::framework {

// The process-wide component the meetings share; here it only keeps its initialisation.
class SharedComponent final : public RefCounted<ISharedComponent> {
public:
    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<ISharedComponent>(this, IID_ISharedComponent, iid, out);
    }
    int Init(intptr_t arg) override {
        arg_ = arg;
        initialised_ = true;
        return 0;
    }
    bool IsInitialised() const override { return initialised_; }

private:
    ~SharedComponent() override = default;

    std::atomic<intptr_t> arg_{0};
    std::atomic<bool> initialised_{false};
};

}  // namespace kx::framework
