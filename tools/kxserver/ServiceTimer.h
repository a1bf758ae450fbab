#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kxserver {

// Work the services leave for later: the task runs once, on the service's thread, when the delay
// has passed. Destroying the timer cancels it; a cancelled task never runs, even one whose time
// had come already.
class IServiceTimer {
public:
    virtual ~IServiceTimer() = default;
};

// Makes timers on the service's thread (the network server's io context). Empty where nothing
// runs later (a router driven by hand): the services then do at once what they would wait for.
using TimerFactory = std::function<std::unique_ptr<IServiceTimer>(std::chrono::milliseconds delay,
                                                                  std::function<void()> task)>;

}  // namespace kxserver
