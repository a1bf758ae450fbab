#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "kx/uiframework/IUIFrameWork.h"

namespace uiframework {

class Console;
class ConsoleRejoin;

// The console user interface: hands out the front frame, the meeting frames and the diagnosis
// module, all over one terminal. There are no extension modules. Releasing the framework frees
// every module it still has.
class UIFrameWork final : public IUIFrameWork {
public:
    // Standard input and output unless a test gives other descriptors.
    explicit UIFrameWork(int inputFd = 0, int outputFd = 1);
    ~UIFrameWork();

    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    kx::KXRESULT Initialize(const WBASELIB::WString& programFolder,
                            const WBASELIB::WString& resourceFolder) override;
    void SetIcon(int index, const void* icon) override;
    int ModuleCount() const override;
    const char* Version() const override { return "orvanta-console 1"; }
    IModule* CreateModule(const kx::Guid& clsid, const kx::Guid& iid) override;
    IModule* NextEventModule(int foldedKind, int kind) override;
    void ReleaseModule(IModule* module) override;

    Console* GetConsole() { return console_.get(); }

private:
    std::atomic<uint32_t> references_{1};
    std::unique_ptr<Console> console_;
    // Shared by the frames: a meeting lost to the network is rejoined through the front frame.
    std::unique_ptr<ConsoleRejoin> rejoin_;
    mutable std::mutex mutex_;
    std::set<IModule*> modules_;
    bool initialized_ = false;
    const void* icons_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace uiframework
