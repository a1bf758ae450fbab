#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/Message.h"
#include "base/SingleObject.h"
#include "base/WElementAllocator.h"
#include "base/WMsgQueue.h"
#include "base/WThread.h"
#include "kx/IKXUnknown.h"
#include "platform/MainWindow.h"

namespace meetingcore {

// Releases component pointers later, on a worker thread of its own, so that the thread that
// drops them (the main thread) does not block on a release. Releases run in posting order. When
// the object is destroyed it lets the worker drain its queue and meanwhile keeps serving the
// destroying thread's windows, so that a release which needs that thread (a component that
// sends to the application's main window while it goes) can finish.
//
// Usage, on the main thread:
//
//   PointerReleaseUtil* util = PointerReleaseUtil::Instance();
//   if (!util->IsRunning()) {
//       util->Start(true, nullptr);
//   }
//   if (!util->ReleaseComoponentPointerLater(component, nullptr)) {
//       component->Release();  // not started, stopping, or its queue is full: release it now
//   }
class PointerReleaseUtil final : public commonutil::SingleObject<PointerReleaseUtil>,
                                 public WBASELIB::WThread {
public:
    // What a queued message carries out.
    enum ReleaseType : int { kCloseWindow = 0, kUntypedPointer = 1, kComPointer = 2 };
    enum MessageCode : uint32_t { kMsgRelease = 1, kMsgQuit = 2 };

    static constexpr std::size_t kPoolGrowCount = 100;
    static constexpr unsigned kQueueCapacity = 1000;
    // The class of the window the destroying thread waits on.
    static constexpr const char* kWaitWindowClass = "_ASC_Util_";

    // A pointer to release and the function that releases it (when empty: a COM pointer's own
    // Release, an untyped pointer nothing).
    template <class T>
    struct ReleaseInfo {
        T* pointer = nullptr;
        std::function<void(T*)> release;
    };
    using ComReleaseFunction = std::function<void(kx::IKXUnknown*)>;

    ~PointerReleaseUtil() override;

    // Queues `pointer` for release on the worker, by `release` when given. False when the
    // worker is not running, is stopping, the pointer is missing or the queue cannot take it:
    // the caller still holds the pointer then and releases it itself.
    bool ReleaseComoponentPointerLater(kx::IKXUnknown* pointer, ComReleaseFunction release);

    unsigned ThreadProcEx() override;
    // Also stops the queue, so that a worker with nothing left to release ends.
    void SignalStop() override;

    // Carries out one queued message (on the worker). For the release types `data` is the
    // ReleaseInfo, taken over and freed here; for kCloseWindow it is the window to close, none
    // for the wait window.
    void OnReleaseInstance(int type, void* data);

protected:
    // Drains the worker while serving the calling thread's windows, then joins it.
    void OnDestroy() override;

private:
    friend class commonutil::SingleObject<PointerReleaseUtil>;

    PointerReleaseUtil() = default;

    bool PostToWorker(MessageCode code, ReleaseType type, void* data);
    void WillWait();
    void Wait();

    std::atomic<bool> stopping_{false};
    platform::MainWindow waitWindow_;
    WBASELIB::WElementAllocator<commonutil::Message> pool_{kPoolGrowCount};
    WBASELIB::WMsgQueue<commonutil::Message> queue_{&pool_, kQueueCapacity};
};

}  // namespace meetingcore
