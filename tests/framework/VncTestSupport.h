// What the screen-sharing tests and benchmarks share: the session record of a stand-alone host
// or view to the tests' loopback relay, and the pictures a picture callback got.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "kx/IVncComponents.h"
#include "support/Inbox.h"

namespace vnctest {

// A session as `user` of `room` to the relay at `link`; a view shows `viewed`'s screen.
inline kx::VncConnection Connection(const std::string& link, uint16_t appId, uint32_t room,
                                    uint32_t user, uint32_t viewed, const std::string& credential) {
    kx::VncConnection connection;
    std::snprintf(connection.link, sizeof connection.link, "%s", link.c_str());
    connection.appId = appId;
    connection.roomId = room;
    connection.userId = user;
    connection.viewedUserId = viewed;
    std::snprintf(connection.credential, sizeof connection.credential, "%s", credential.c_str());
    return connection;
}

// The same through the tests' loopback relay (room 1001), which takes any credential.
inline kx::VncConnection RelayConnection(const std::string& link, uint32_t user,
                                         uint32_t viewed = 0) {
    return Connection(link, 30, 1001, user, viewed, "{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

// The events a host or a view told.
class Events final : public kx::IVncEventSink {
public:
    void OnVncEvent(int event, int value) override { got.Push({event, value}); }
    // Waits for `event`, passing over others.
    bool Saw(int event) {
        while (auto next = got.Pop(std::chrono::seconds(10))) {
            if (next->first == event)
                return true;
        }
        return false;
    }
    testsupport::Inbox<std::pair<int, int>> got;
};

// The last pictures a picture callback got, as ARGB.
class PictureLog {
public:
    static void Take(void* context, const kx::VncPicture& picture) {
        auto* log = static_cast<PictureLog*>(context);
        std::lock_guard lock(log->mutex_);
        log->size_ = {picture.width, picture.height};
        log->pictures_.emplace_back(picture.data, picture.data + picture.size);
        if (log->pictures_.size() > kKept)
            log->pictures_.pop_front();
        log->count_++;
    }
    uint64_t Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::pair<int, int> Size() {
        std::lock_guard lock(mutex_);
        return size_;
    }
    std::vector<uint8_t> Last() {
        std::lock_guard lock(mutex_);
        return pictures_.empty() ? std::vector<uint8_t>{} : pictures_.back();
    }
    // The best PSNR of `picture` against the pictures kept.
    double BestLikeness(const std::vector<uint8_t>& picture) {
        std::lock_guard lock(mutex_);
        double best = 0;
        for (const auto& kept : pictures_)
            best = std::max(best, mediatest::Psnr(picture, kept));
        return best;
    }

private:
    static constexpr std::size_t kKept = 60;
    std::mutex mutex_;
    std::deque<std::vector<uint8_t>> pictures_;
    std::pair<int, int> size_;
    uint64_t count_ = 0;
};

}  // namespace vnctest
