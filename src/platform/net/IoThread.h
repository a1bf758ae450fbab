#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <optional>
#include <thread>

namespace platform::net {

// One thread running an io_context, kept alive by a work guard until Stop. Connections,
// connectors and acceptors made on the context run their handlers on this thread.
class IoThread {
public:
    IoThread() = default;
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;
    ~IoThread();

    // Starts the thread once; answers whether it runs.
    bool Start();
    // Stops the context and joins the thread. Handlers not yet run are dropped. Objects made
    // on the context should be released after Stop and before the IoThread is destroyed.
    void Stop();
    bool InThread() const { return std::this_thread::get_id() == threadId_; }

    asio::io_context& Context() { return context_; }

private:
    asio::io_context context_{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace platform::net
