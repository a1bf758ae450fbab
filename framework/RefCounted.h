#pragma once

#include <atomic>
#include <cstdint>

#include "kx/IKXUnknown.h"

namespace kx::framework {

// Reference counting for the framework's component classes: made with one reference owned by
// the creator, destroyed by the last Release.
template <class... Interfaces>
class RefCounted : public Interfaces... {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual ~RefCounted() = default;

    // Hands out `self` seen as the asked interface, with a new reference.
    template <class I>
    KXRESULT Give(I* self, void** out) {
        self->AddRef();
        *out = self;
        return KX_OK;
    }

    // The QueryInterface of a class offering one interface `own` (and IKXUnknown).
    template <class I>
    KXRESULT Offer(I* self, const Guid& own, const Guid& iid, void** out) {
        if (!out)
            return KX_E_POINTER;
        *out = nullptr;
        if (iid == own || iid == IID_IKXUnknown)
            return Give<I>(self, out);
        return KX_E_NOINTERFACE;
    }

    // The QueryInterface of a class offering `first` (also as IKXUnknown) and `second`.
    template <class First, class Second>
    KXRESULT OfferBoth(const Guid& firstId, const Guid& secondId, const Guid& iid, void** out) {
        if (!out)
            return KX_E_POINTER;
        *out = nullptr;
        if (iid == firstId || iid == IID_IKXUnknown)
            return Give<First>(this, out);
        if (iid == secondId)
            return Give<Second>(this, out);
        return KX_E_NOINTERFACE;
    }

private:
    std::atomic<uint32_t> refs_{1};
};

}  // namespace kx::framework
