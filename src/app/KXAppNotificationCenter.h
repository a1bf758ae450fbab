#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "app/IModuleStateOwner.h"
#include "app/ModuleNotificationInterface.h"
#include "base/WElementAllocator.h"
#include "base/WLock.h"
#include "base/WMsgQueue.h"
#include "base/WString.h"
#include "kx/uiframework/KXNotificationCenter.h"

namespace meetingcore {

// The bus between the shell and the user-interface modules. Notices posted from any thread go
// into a bounded queue and are delivered by one worker thread, in posting order, to every
// observer subscribed to the name through an active interface.
class KXAppNotificationCenter {
public:
    static constexpr unsigned kQueueCapacity = 1000;
    static constexpr std::size_t kPoolGrowCount = 100;

    KXAppNotificationCenter();
    KXAppNotificationCenter(const KXAppNotificationCenter&) = delete;
    KXAppNotificationCenter& operator=(const KXAppNotificationCenter&) = delete;
    ~KXAppNotificationCenter();

    // The shell; without an owner, module states are not forwarded.
    void SetOwner(IModuleStateOwner* owner) { owner_.store(owner); }
    IModuleStateOwner* GetOwner() const { return owner_.load(); }

    // A new interface with the next id; the center keeps it alive, the caller holds a plain
    // pointer.
    ModuleNotificationInterface* CreateModuleInterface(int kind);

    void PostNotification(ModuleNotificationInterface* from, std::u16string_view name,
                          const uiframework::KXParam* param);
    bool AddObserver(ModuleNotificationInterface* from,
                     uiframework::IKXNotificationObserver* observer, std::u16string_view name);
    void RemoveObserver(uiframework::IKXNotificationObserver* observer);

    // Stops and joins the worker and drops the interfaces; notices still queued are not
    // delivered. Safe to call again.
    void Shutdown();
    // Frees the notices still queued, with their parameter copies, without delivering them.
    // Called after Shutdown; the shell does it before the core unloads the libraries whose code
    // made those copies (their destructors live there). Safe to call again.
    void DropPending();

    // Notices waiting for delivery (for inspection).
    unsigned PendingCount() const { return queue_.Count(); }

private:
    struct Subscription {
        ModuleNotificationInterface* from;
        uiframework::IKXNotificationObserver* observer;
    };
    using SubscriptionMap = std::map<WBASELIB::WString, std::vector<Subscription>, std::less<>>;

    void WorkerLoop();
    void OnNoticeProcess(uiframework::KXNotice* notice);
    void Recycle(uiframework::KXNotice* notice);

    std::atomic<IModuleStateOwner*> owner_{nullptr};
    SubscriptionMap subscriptions_;
    std::map<uiframework::IKXNotificationObserver*, std::set<WBASELIB::WString, std::less<>>>
        reverseIndex_;
    WBASELIB::WLock lock_;
    std::atomic<bool> stop_{false};
    std::vector<std::shared_ptr<ModuleNotificationInterface>> interfaces_;
    // The pool outlives the queue: the queue gives its waiting notices back to it.
    WBASELIB::WElementAllocator<uiframework::KXNotice> pool_{kPoolGrowCount};
    WBASELIB::WMsgQueue<uiframework::KXNotice> queue_{&pool_, kQueueCapacity};
    std::vector<Subscription> deliveryScratch_;  // reused by the worker for each delivery
    std::thread worker_;
};

}  // namespace meetingcore
