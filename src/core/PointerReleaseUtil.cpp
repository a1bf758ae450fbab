#include "core/PointerReleaseUtil.h"

#include <memory>
#include <utility>

#include <unistd.h>

#include "base/Trace.h"

namespace meetingcore {

namespace {

// The traces show addresses and thread ids in the 32-bit form the log readers know.
unsigned AddressText(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

long DataText(const void* data) {
    return static_cast<long>(reinterpret_cast<intptr_t>(data));
}

unsigned CallingThreadId() {
    return static_cast<unsigned>(gettid());
}

void ReleaseUntyped(std::unique_ptr<PointerReleaseUtil::ReleaseInfo<void>> info) {
    if (!info || !info->pointer) {
        return;
    }
    KX_TRACE("PointerReleaseUtil::OnReleaseInstance Unknown Pointer(0x%u).\n",
             AddressText(info->pointer));
    // Nobody knows how to release an untyped pointer but its own function.
    if (info->release) {
        info->release(info->pointer);
    }
}

void ReleaseCom(std::unique_ptr<PointerReleaseUtil::ReleaseInfo<kx::IKXUnknown>> info) {
    if (!info || !info->pointer) {
        return;
    }
    const bool useFunction = static_cast<bool>(info->release);
    KX_TRACE("PointerReleaseUtil::OnReleaseInstance Com Pointer(0x%u) use func(%d).\n",
             AddressText(info->pointer), useFunction ? 1 : 0);
    if (useFunction) {
        info->release(info->pointer);
    } else {
        info->pointer->Release();
    }
}

}  // namespace

PointerReleaseUtil::~PointerReleaseUtil() {
    // OnDestroy has joined the worker already; this only matters for an object that was never
    // destroyed through it, whose worker must not outlive the queue it reads.
    Stop();
}

bool PointerReleaseUtil::ReleaseComoponentPointerLater(kx::IKXUnknown* pointer,
                                                       ComReleaseFunction release) {
    if (!IsRunning() || stopping_) {
        KX_TRACE("PointerReleaseUtil::ReleaseComoponentPointerLater thread did not start.\n");
        return false;
    }
    if (!pointer) {
        KX_TRACE("PointerReleaseUtil::ReleaseComoponentPointerLater instance invalid.\n");
        return false;
    }
    auto info = std::make_unique<ReleaseInfo<kx::IKXUnknown>>();
    info->pointer = pointer;
    info->release = std::move(release);
    KX_TRACE("PointerReleaseUtil::ReleaseComoponentPointerLater instance 0x%u.\n",
             AddressText(pointer));
    if (!PostToWorker(kMsgRelease, kComPointer, info.get())) {
        return false;
    }
    info.release();  // the worker owns it now
    return true;
}

bool PointerReleaseUtil::PostToWorker(MessageCode code, ReleaseType type, void* data) {
    commonutil::Message* message = pool_.Alloc();
    if (!message) {
        return false;
    }
    message->msgId = code;
    message->param1 = type;
    message->param2 = 0;
    message->extra = data;
    if (!queue_.PushMsg(message)) {
        // A full queue loses nothing: the caller learns that the release did not happen.
        pool_.Free(message);
        return false;
    }
    return true;
}

unsigned PointerReleaseUtil::ThreadProcEx() {
    const unsigned threadId = GetThreadId();
    KX_TRACE("PointerReleaseUtil::ThreadProcEx thread(%u) started.\n", threadId);
    bool quitHandled = false;
    while (!quitHandled) {
        commonutil::Message* message = nullptr;
        if (queue_.WaitAndTake(message) !=
            WBASELIB::WMsgQueue<commonutil::Message>::WaitResult::Item) {
            break;  // stopped with nothing left to release
        }
        if (!message) {
            continue;
        }
        quitHandled = message->msgId == kMsgQuit;
        OnReleaseInstance(static_cast<int>(message->param1), message->extra);
        pool_.Free(message);
    }
    if (!quitHandled) {
        // The quit message may have found the queue full; a destroyer waiting for the wait
        // window must still be let go.
        waitWindow_.Post(platform::kMsgClose, 0, 0);
    }
    KX_TRACE("PointerReleaseUtil::ThreadProcEx thread(%u) exited.\n", threadId);
    return 0;
}

void PointerReleaseUtil::SignalStop() {
    WThread::SignalStop();
    queue_.SignalStop();
}

void PointerReleaseUtil::OnReleaseInstance(int type, void* data) {
    KX_TRACE("PointerReleaseUtil::OnReleaseInstance start type:%d, data:%ld, thread(%u).\n", type,
             DataText(data), CallingThreadId());
    switch (type) {
        case kUntypedPointer:
            ReleaseUntyped(
                std::unique_ptr<ReleaseInfo<void>>(static_cast<ReleaseInfo<void>*>(data)));
            break;
        case kComPointer:
            ReleaseCom(std::unique_ptr<ReleaseInfo<kx::IKXUnknown>>(
                static_cast<ReleaseInfo<kx::IKXUnknown>*>(data)));
            break;
        case kCloseWindow: {
            platform::MainWindow* window =
                data ? static_cast<platform::MainWindow*>(data) : &waitWindow_;
            window->Post(platform::kMsgClose, 0, 0);
            break;
        }
        default:
            break;
    }
    KX_TRACE("PointerReleaseUtil::OnReleaseInstance exit type:%d, data:%ld, thread(%u) .\n", type,
             DataText(data), CallingThreadId());
}

void PointerReleaseUtil::OnDestroy() {
    KX_TRACE("%s()\n", "meetingcore::PointerReleaseUtil::OnDestroy");
    if (!IsRunning() || stopping_) {
        return;
    }
    KX_TRACE("PointerReleaseUtil::OnDestroy Ready stop thread .\n");
    stopping_ = true;
    WillWait();
    // Behind every release still queued, so that they all run before the worker ends.
    PostToWorker(kMsgQuit, kCloseWindow, &waitWindow_);
    SignalStop();
    Wait();
    Stop();
}

void PointerReleaseUtil::WillWait() {
    // A hidden window of this thread that goes away on close, like a window of the default
    // procedure: the worker's quit message closes it.
    waitWindow_.Create(
        [this](uint32_t msg, uintptr_t, intptr_t) {
            if (msg == platform::kMsgClose) {
                waitWindow_.Destroy();
            }
            return intptr_t{0};
        },
        kWaitWindowClass);
}

void PointerReleaseUtil::Wait() {
    // Without a wait window (it could not be made) this returns at once.
    platform::MainWindow::PumpThreadUntilDestroyed(waitWindow_);
}

}  // namespace meetingcore
