/*
 * Keeps every pump it creates in an owned list until ReleasePump takes it out, stops it and
 * destroys it. The destructor stops each pump still held before the list destroys them.
 */
#include "MsgPumpFactory.h"

#include <algorithm>

namespace kx::framework {

MsgPumpFactory::~MsgPumpFactory() {
    for (auto& pump : pumps_) {
        pump->Stop();
    }
}

KXRESULT MsgPumpFactory::QueryInterface(const Guid& iid, void** out) {
    return Offer<IMsgPumpFactory>(this, IID_IMsgPumpFactory, iid, out);
}

bool MsgPumpFactory::CreatePump(int kind, IMsgPump** out) {
    if (!out)
        return false;
    *out = nullptr;
    // Allocation failure yields false with *out left null.
    auto pump = std::unique_ptr<MsgPump>(new (std::nothrow) MsgPump(kind));
    if (!pump)
        return false;
    std::lock_guard lock(mutex_);
    *out = pump.get();
    pumps_.push_back(std::move(pump));
    return true;
}

void MsgPumpFactory::ReleasePump(IMsgPump** pump) {
    if (!pump || !*pump)
        return;
    std::unique_ptr<MsgPump> owned;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(pumps_.begin(), pumps_.end(),
                               [pump](const auto& p) { return p.get() == *pump; });
        if (it != pumps_.end()) {
            owned = std::move(*it);
            pumps_.erase(it);
        }
    }
    *pump = nullptr;
    // Stopped after the lock is released, since Stop joins the pump's thread.
    if (owned) {
        owned->Stop();
    }
}

}  // namespace kx::framework
