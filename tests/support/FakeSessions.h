/*
 * Stands in for the session manager and the application component. FakeSessions logs each created,
 * sent and closed session as text, keeps a copy of every sent frame, and hands out the records a
 * test queued per session id one at a time through ReadSessionRecord. When the test calls Notify
 * it invokes the callback the core registered at CreateSession. The methods touching the log,
 * frames and queues lock one mutex, so a pump thread and the test can use it together. FakeApp
 * returns whatever the test assigned to its fields, and null or zero for everything else.
 */
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/IAppComponent.h"
#include "kx/ISessionManager.h"

namespace testsupport {

using meetingcore::AppAVDevice;
using meetingcore::AudioTestImpl;
using meetingcore::AVEnvComponent;
using meetingcore::EntranceServer;
using Bytes = std::vector<uint8_t>;

// A session manager that keeps what it is asked and hands out the records a test queues.
class FakeSessions final : public kx::ISessionManager {
public:
    // No interface is offered; out is always left null.
    kx::KXRESULT QueryInterface(const kx::Guid&, void** out) override {
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Reference counts are not kept: the test owns the object, and both calls always report 1.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    uint16_t CreateSession(const char* link, int type, uint16_t appId,
                           const kx::SessionNotify* notify) override {
        std::lock_guard lock(mutex_);
        // A refused create logs nothing and uses up no id.
        if (refuseCreate) {
            return 0;
        }
        // Ids start at 1, so 0 only means refusal; the first session gets 1, the next 2.
        const uint16_t id = next_++;
        log.push_back("create " + std::to_string(id) + " " + link + " type " +
                      std::to_string(type) + " app " + std::to_string(appId));
        // Copies the notify record, so only the latest session's callback is kept; notify must not
        // be null.
        notify_ = *notify;
        return id;
    }
    int SendSessionData(uint16_t id, const uint8_t* data, uint32_t length) override {
        std::lock_guard lock(mutex_);
        // The bytes are copied, so the caller may reuse its buffer; the frame is kept and logged
        // even when sendResult reports failure.
        sent.emplace_back(data, data + length);
        log.push_back("send " + std::to_string(id));
        return sendResult;
    }
    kx::KXRESULT GetSessionInfo(uint16_t, kx::SessionAddrInfo* info) override {
        // Same values for every id, with no lock taken.
        info->ip = 0x0A01A8C0;  // 192.168.1.10
        info->port = 1089;
        return 0;
    }
    const kx::SessionRecord* ReadSessionRecord(uint16_t id) override {
        std::lock_guard lock(mutex_);
        // An id with nothing queued gets an empty queue created and null returned.
        auto& queue = pending_[id];
        if (queue.empty()) {
            return nullptr;
        }
        // The bytes move into currentBytes_, so the returned record and its data stay valid only
        // until the next call, which overwrites both.
        currentBytes_ = std::move(queue.front().second);
        current_ = {queue.front().first, id, currentBytes_.data(),
                    static_cast<uint32_t>(currentBytes_.size()), 20};
        queue.pop_front();
        return &current_;
    }
    void CloseSession(uint16_t id) override {
        std::lock_guard lock(mutex_);
        log.push_back("close " + std::to_string(id));
    }
    void Stop() override {}
    void SetTransportLimits(uint32_t, uint32_t, uint32_t, uint32_t) override {}

    void Queue(uint16_t id, uint32_t type, Bytes bytes = {}) {
        std::lock_guard lock(mutex_);
        // Records come back first in, first out: Queue(1, 5) then Queue(1, 6) yields type 5 and
        // then type 6 on the next two reads of session 1.
        pending_[id].emplace_back(type, std::move(bytes));
    }
    // What the component does when a session has news.
    void Notify(uint16_t id) {
        kx::SessionNotify notify;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock and called after it is released, so the callback can call
            // ReadSessionRecord without blocking on the mutex; a session must have been created
            // first so func is set.
            notify = notify_;
        }
        notify.func(notify.msgId, 0, id, nullptr, notify.context);
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log;
    }
    // The last frame sent, forgetting every frame kept so far.
    Bytes TakeLastSent() {
        std::lock_guard lock(mutex_);
        Bytes last = sent.empty() ? Bytes() : std::move(sent.back());
        sent.clear();
        // The text log is cleared too, so a later Log() shows only calls made after this one.
        log.clear();
        return last;
    }
    std::vector<Bytes> Sent() {
        std::lock_guard lock(mutex_);
        return sent;
    }

    bool refuseCreate = false;
    // Returned by every SendSessionData.
    int sendResult = 0;
    std::vector<std::string> log;
    std::vector<Bytes> sent;

private:
    std::mutex mutex_;
    uint16_t next_ = 1;
    kx::SessionNotify notify_{};
    std::map<uint16_t, std::deque<std::pair<uint32_t, Bytes>>> pending_;
    kx::SessionRecord current_;
    Bytes currentBytes_;
};

// The application component as far as a processor needs it: a session manager and the real
// framework's pump factory.
class FakeApp final : public meetingcore::IAppComponent {
public:
    int InitDeviceFeature(kx::ILocalStore*) override { return 0; }
    void ReloadFeature(kx::ILocalStore*, bool, bool) override {}
    int EnableDevice(meetingcore::HostInformation) override { return 0; }
    // Each getter returns the field the test set, not owned here, and null until set.
    kx::IComponentFactory* GetComponentFactory() override { return factory; }
    kx::IWNetwork* GetNetwork() override { return nullptr; }
    kx::ISessionManager* GetSessionManager() override { return sessions; }
    kx::IMsgPumpFactory* GetMsgPumpFactory() override { return pumps; }
    kx::IDatabaseManager* GetDatabaseManager() override { return nullptr; }
    kx::ISharedComponent* GetSharedComponent() override { return nullptr; }
    kx::ILocalStore* GetLocalStore() override { return nullptr; }
    AppAVDevice* GetAVDevice() override { return avDevice; }
    AudioTestImpl* GetAudioTest() override { return nullptr; }
    EntranceServer* GetEntranceServer() override { return nullptr; }
    int GetReserved() override { return 0; }
    AVEnvComponent* GetAVEnv() override { return nullptr; }
    int GetAVEnvState() override { return 0; }
    int GetAVDeviceState() override { return 0; }

    kx::ISessionManager* sessions = nullptr;
    kx::IMsgPumpFactory* pumps = nullptr;
    kx::IComponentFactory* factory = nullptr;
    AppAVDevice* avDevice = nullptr;
};

}  // namespace testsupport
