/*
 * Routes each render notification, by its render id, to the window post or function call
 * registered for that view.
 */
#include "av/RenderNotifyUtil.h"

#include <optional>

#include "base/Trace.h"

namespace meetingcore {

void RenderNotifyUtil::Register(uint32_t renderId, RenderNotifyRegistration registration) {
    std::lock_guard guard(lock_);
    // A second registration for the same id replaces the first.
    table_[renderId] = std::move(registration);
}

void RenderNotifyUtil::Unregister(uint32_t renderId) {
    std::lock_guard guard(lock_);
    table_.erase(renderId);
}

void RenderNotifyUtil::Process(int event, uint32_t renderId) {
    KX_TRACE("RenderNotifyUtil::Process [render id:%d, ev:%d].\n", static_cast<int>(renderId),
             event);
    if (renderId == 0) {
        return;
    }
    std::optional<RenderNotifyRegistration> found;
    {
        std::lock_guard guard(lock_);
        const auto it = table_.find(renderId);
        if (it != table_.end()) {
            // The registration is copied under the lock and used after the lock is released. A
            // handler can therefore register or unregister without deadlocking, and a concurrent
            // Unregister cannot destroy the registration in use.
            found = it->second;
        }
    }
    if (!found) {
        return;
    }
    // Kinds other than 3 and 5 are dropped, as are kind 3 without a poster and kind 5 without a
    // function.
    if (found->kind == RenderNotifyRegistration::kPostWindowMessage && poster_) {
        poster_(found->window, found->messageId, static_cast<intptr_t>(renderId), event);
    } else if (found->kind == RenderNotifyRegistration::kCallFunction && found->function) {
        found->function(event, found->messageId, renderId, event, 0, found->userValue);
    }
}

}  // namespace meetingcore
