/*
 * Owns one Console and one ConsoleRejoin, creates the three kinds of module over them on request,
 * and tracks every module it created in a mutex-guarded set. The reference count starts at one and
 * deletes the object at zero. Destruction stops the console reader, deletes the remaining modules
 * and then the rejoin helper; the console goes last, with its member.
 */
#include "UIFrameWork.h"

#include "Console.h"
#include "ConsoleDiagnosis.h"
#include "ConsoleFrontFrame.h"
#include "ConsoleMeetingFrame.h"
#include "ConsoleRejoin.h"

namespace uiframework {

// console_ is declared before rejoin_, so it is built first and its pointer is ready for the
// rejoin helper.
UIFrameWork::UIFrameWork(int inputFd, int outputFd)
    : console_(std::make_unique<Console>(inputFd, outputFd)),
      rejoin_(std::make_unique<ConsoleRejoin>(console_.get())) {}

UIFrameWork::~UIFrameWork() {
    // The reader goes first: it may be delivering a line to a module.
    console_->StopReader();
    std::set<IModule*> modules;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock and deleting outside it keeps module destructors from running
        // while mutex_ is held.
        modules.swap(modules_);
    }
    for (IModule* module : modules) {
        delete module;
    }
    // A recording's join still under way finishes before the console goes.
    rejoin_.reset();
}

kx::KXRESULT UIFrameWork::QueryInterface(const kx::Guid& iid, void** out) {
    if (!out) {
        return kx::KX_E_POINTER;
    }
    if (iid == IID_IUIFrameWork || iid == kx::IID_IKXUnknown) {
        // A successful query adds a reference that the caller must release.
        AddRef();
        *out = static_cast<IUIFrameWork*>(this);
        return kx::KX_OK;
    }
    *out = nullptr;
    return kx::KX_E_NOINTERFACE;
}

uint32_t UIFrameWork::AddRef() {
    return ++references_;
}

uint32_t UIFrameWork::Release() {
    const uint32_t left = --references_;
    if (left == 0) {
        // `left` is read before the delete, so the return value touches no freed member.
        delete this;
    }
    return left;
}

kx::KXRESULT UIFrameWork::Initialize(const WBASELIB::WString& /*programFolder*/,
                                     const WBASELIB::WString& /*resourceFolder*/) {
    initialized_ = true;
    return kx::KX_OK;
}

void UIFrameWork::SetIcon(int index, const void* icon) {
    // Indices outside 0 to 2 are ignored.
    if (index >= 0 && index < 3) {
        icons_[index] = icon;
    }
}

int UIFrameWork::ModuleCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(modules_.size());
}

IModule* UIFrameWork::CreateModule(const kx::Guid& clsid, const kx::Guid& iid) {
    IModule* module = nullptr;
    // Both ids must match: the front-frame class asked for with the inside-frame interface gives
    // null.
    if (clsid == CLSID_MeetingFrontFrame && iid == IID_IMeetingFrontFrame) {
        module = new ConsoleFrontFrame(console_.get(), rejoin_.get());
    } else if (clsid == CLSID_MeetingInsideFrame && iid == IID_IMeetingInsideFrame) {
        module = new ConsoleMeetingFrame(console_.get(), rejoin_.get());
    } else if (clsid == CLSID_MeetingDiagnosis && iid == IID_IMeetingDiagnosis) {
        module = new ConsoleDiagnosis(console_.get());
    } else {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    modules_.insert(module);
    return module;
}

IModule* UIFrameWork::NextEventModule(int /*foldedKind*/, int /*kind*/) {
    return nullptr;
}

void UIFrameWork::ReleaseModule(IModule* module) {
    {
        std::lock_guard lock(mutex_);
        // A module not in the set, never created here or already released, is not deleted, so
        // releasing it twice deletes it once.
        if (modules_.erase(module) == 0) {
            return;
        }
    }
    delete module;
}

}  // namespace uiframework
