#include "platform/net/IoThread.h"

namespace platform::net {

IoThread::~IoThread() { Stop(); }

bool IoThread::Start() {
    if (thread_.joinable()) {
        return true;
    }
    context_.restart();
    guard_.emplace(context_.get_executor());
    try {
        thread_ = std::thread([this] {
            // Nothing may throw across this thread's top; a handler that throws (out of
            // memory) loses its own work only.
            for (;;) {
                try {
                    context_.run();
                    return;
                } catch (...) {
                }
            }
        });
    } catch (...) {
        guard_.reset();
        return false;
    }
    threadId_ = thread_.get_id();
    return true;
}

void IoThread::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    guard_.reset();
    context_.stop();
    if (InThread()) {
        thread_.detach();
    } else {
        thread_.join();
    }
    threadId_ = {};
}

}  // namespace platform::net
