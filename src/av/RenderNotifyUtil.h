#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace meetingcore {

// Who hears a view's render notifications.
struct RenderNotifyRegistration {
    static constexpr int kPostWindowMessage = 3;
    static constexpr int kCallFunction = 5;

    // (event, message id, render id, event, 0, user value)
    using Function = std::function<void(int, uint32_t, uint32_t, int, int, intptr_t)>;

    int kind = 0;
    intptr_t window = 0;
    uint32_t messageId = 0;
    Function function;
    intptr_t userValue = 0;
};

// The render notifications of one render manager, routed by render id to the registration of
// the view. The table has its own lock, because notifications and registrations may come from
// different threads; it is never held across a post or a call.
class RenderNotifyUtil {
public:
    // Posts (message id, render id, event) to a window.
    using WindowPoster =
        std::function<void(intptr_t window, uint32_t messageId, intptr_t wparam, intptr_t lparam)>;

    explicit RenderNotifyUtil(WindowPoster poster = {}) : poster_(std::move(poster)) {}

    void Register(uint32_t renderId, RenderNotifyRegistration registration);
    void Unregister(uint32_t renderId);
    // One notification of the render manager; render id 0 and unknown ids are ignored.
    void Process(int event, uint32_t renderId);

private:
    WindowPoster poster_;
    std::mutex lock_;
    std::map<uint32_t, RenderNotifyRegistration> table_;
};

}  // namespace meetingcore
