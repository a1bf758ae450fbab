/*
 * A named-notice hub: modules get numbered interfaces, post notices that are drawn from a pool and
 * queued, and one worker thread delivers each notice to the observers subscribed to its name.
 * subscriptions_ maps a name to its (interface, observer) pairs, and reverseIndex_ maps each
 * observer back to its names so RemoveObserver can find them. Every notice goes back to the pool,
 * whether it was delivered, refused by the queue or still pending at destruction. Shutdown must
 * stop the worker before the interfaces are released.
 */
#include "app/KXAppNotificationCenter.h"

#include <algorithm>

#include "base/TextConv.h"
#include "base/Trace.h"

namespace meetingcore {

using uiframework::IKXNotificationObserver;
using uiframework::KXNotice;
using uiframework::KXParam;

namespace {
// Ids start at 1 and are shared by every center in the process; the atomic increment lets
// interfaces be created without taking lock_.
std::atomic<int> g_nextInterfaceId{1};
}

KXAppNotificationCenter::KXAppNotificationCenter() {
    // The worker runs from construction, so posts are delivered as soon as they are queued.
    worker_ = std::thread(&KXAppNotificationCenter::WorkerLoop, this);
}

KXAppNotificationCenter::~KXAppNotificationCenter() {
    // The worker is joined first so nothing else takes from the queue; whatever is still queued
    // then goes back to the pool.
    Shutdown();
    DropPending();
}

void KXAppNotificationCenter::DropPending() {
    KXNotice* notice = nullptr;
    while (queue_.TryTake(notice)) {
        Recycle(notice);
    }
}

ModuleNotificationInterface* KXAppNotificationCenter::CreateModuleInterface(int kind) {
    // The center keeps the shared owner in interfaces_; the raw pointer handed out stays valid
    // until Shutdown releases that list.
    auto module = std::make_shared<ModuleNotificationInterface>(g_nextInterfaceId++, kind, this);
    WBASELIB::WAutoLock guard(&lock_);
    interfaces_.push_back(module);
    return module.get();
}

void KXAppNotificationCenter::PostNotification(ModuleNotificationInterface* from,
                                               std::u16string_view name, const KXParam* param) {
    if (name.empty()) {
        return;
    }
    // A null result means the pool is exhausted, and the notice is dropped without a trace.
    KXNotice* notice = pool_.Alloc();
    if (!notice) {
        return;
    }
    // A null sender posts as process 0, id 0.
    notice->process = from ? from->GetModuleType() : 0;
    notice->id = from ? from->GetModuleId() : 0;
    notice->notify.assign(name);
    notice->paramSize = param ? param->Size() : 0;
    // The parameter is cloned, so the caller keeps ownership of its own; Recycle frees the clone.
    notice->param.reset(param ? param->Clone() : nullptr);
    if (WBASELIB::TraceEnabled()) {
        KX_TRACE("KXAppNotificationCenter::PostNotification process:%d, notify:%s, "
                 "paramSize:%d, param:%p.\n",
                 notice->process, WBASELIB::ToUtf8(notice->notify).c_str(), notice->paramSize,
                 static_cast<void*>(notice->param.get()));
    }
    if (!queue_.PushMsg(notice)) {
        Recycle(notice);  // the queue is full or stopping: the notice is dropped
    }
}

bool KXAppNotificationCenter::AddObserver(ModuleNotificationInterface* from,
                                          IKXNotificationObserver* observer,
                                          std::u16string_view name) {
    if (!observer) {
        return false;
    }
    WBASELIB::WAutoLock guard(&lock_);
    auto& names = reverseIndex_[observer];
    if (!name.empty()) {
        auto it = subscriptions_.find(name);
        if (it == subscriptions_.end()) {
            it = subscriptions_.emplace(WBASELIB::WString(name), std::vector<Subscription>{})
                     .first;
        }
        it->second.push_back({from, observer});
    } else {
        // Every name that has subscribers now; names created later are not covered.
        for (auto& [subscribed, list] : subscriptions_) {
            // Only this empty-name path checks for an existing pair, so a repeated named call adds
            // the pair again and the observer is called twice.
            const bool present = std::any_of(list.begin(), list.end(), [&](const Subscription& s) {
                return s.observer == observer;
            });
            if (!present) {
                list.push_back({from, observer});
                // Recorded so that RemoveObserver can find these pairs again; otherwise an
                // observer subscribed this way could never be removed and would be called
                // after its owner is gone.
                names.insert(subscribed);
            }
        }
    }
    // For a named call this records the name that RemoveObserver will look up.
    names.emplace(name);
    return true;
}

void KXAppNotificationCenter::RemoveObserver(IKXNotificationObserver* observer) {
    if (!observer) {
        return;
    }
    WBASELIB::WAutoLock guard(&lock_);
    auto names = reverseIndex_.find(observer);
    if (names == reverseIndex_.end()) {
        return;
    }
    for (const WBASELIB::WString& name : names->second) {
        auto it = subscriptions_.find(name);
        if (it == subscriptions_.end()) {
            continue;
        }
        auto& list = it->second;
        // Only the first matching pair under each name is erased, and the observer's entry in
        // reverseIndex_ is kept.
        auto pair = std::find_if(list.begin(), list.end(),
                                 [&](const Subscription& s) { return s.observer == observer; });
        if (pair != list.end()) {
            list.erase(pair);
        }
    }
}

void KXAppNotificationCenter::Shutdown() {
    // stop_ is set before the wake-up item is pushed, so the loop ends after taking it.
    stop_.store(true);
    if (worker_.joinable()) {
        queue_.PushMsg(nullptr);  // wakes the worker
        worker_.join();
    }
    // The list is swapped out under the lock and released at the end of the scope, so interface
    // destructors run without lock_ held.
    std::vector<std::shared_ptr<ModuleNotificationInterface>> dropped;
    {
        WBASELIB::WAutoLock guard(&lock_);
        dropped.swap(interfaces_);
    }
}

void KXAppNotificationCenter::WorkerLoop() {
    while (!stop_.load()) {
        KXNotice* notice = nullptr;
        // Any result other than an item goes back to the stop_ check.
        if (queue_.WaitAndTake(notice) != WBASELIB::WMsgQueue<KXNotice>::WaitResult::Item) {
            continue;
        }
        if (!notice) {
            continue;  // the wake-up item of shutdown
        }
        // The notice is recycled right after delivery, so observers must not keep the pointer past
        // OnNotification.
        OnNoticeProcess(notice);
        Recycle(notice);
    }
}

void KXAppNotificationCenter::OnNoticeProcess(KXNotice* notice) {
    if (!notice || notice->notify.empty()) {
        return;
    }
    if (WBASELIB::TraceEnabled()) {
        KX_TRACE("KXAppNotificationCenter::OnNoticeProcess process:%d, notify:%s, "
                 "paramSize:%d, param:%p.\n",
                 notice->process, WBASELIB::ToUtf8(notice->notify).c_str(), notice->paramSize,
                 static_cast<void*>(notice->param.get()));
    }
    // The lock stays held for the whole delivery; observers may subscribe or unsubscribe from
    // inside OnNotification (the lock is re-entrant), so they are called from a copy.
    WBASELIB::WAutoLock guard(&lock_);
    auto it = subscriptions_.find(notice->notify);
    if (it == subscriptions_.end()) {
        return;
    }
    std::vector<Subscription> targets;
    // Swapping the scratch vector in and back out keeps its capacity between deliveries.
    targets.swap(deliveryScratch_);
    targets.assign(it->second.begin(), it->second.end());
    for (const Subscription& s : targets) {
        // IsActive is checked on the interface the observer subscribed with, not on the sender's.
        if (s.from && s.from->IsActive() && s.observer) {
            s.observer->OnNotification(notice);
        }
    }
    targets.clear();
    deliveryScratch_.swap(targets);
}

void KXAppNotificationCenter::Recycle(KXNotice* notice) {
    if (!notice) {
        return;
    }
    notice->param.reset();
    notice->paramSize = 0;
    pool_.Free(notice);
}

}  // namespace meetingcore
