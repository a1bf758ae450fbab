/*
 * A fake IUIFrameWork for tests of the shell. It creates fake front, inside and diagnosis modules
 * for their class IDs and hands out modules queued per folded event kind. It owns every module it
 * creates or queues and deletes those still held when it is destroyed. Its reference count starts
 * at 1, and the Release that brings it to zero deletes it.
 */
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "core/IMeetingApplication.h"
#include "support/FakeMeetingApplication.h"
#include "kx/uiframework/IUIFrameWork.h"

// A framework whose modules write each call as a trace line "fake <module>.<call>", so that a
// test sees the shell's calls in order, mixed with the shell's own traces.
namespace testsupport {

using namespace uiframework;

// Implements the calls shared by all modules for any module interface. The module type comes from
// the notification center given to Initialize, and is 0 before that or when none is given.
template <class Interface>
class FakeModule : public Interface {
public:
    FakeModule(std::string name, bool failInit = false) : name_(std::move(name)), failInit_(failInit) {}
    ~FakeModule() override { Log("deleted"); }

    // Logs and activates the notification center even when failInit_ is set; only the return value
    // shows the failure.
    bool Initialize(void*, KXNotificationCenter* notification,
                    meetingcore::IKXApplication*) override {
        notification_ = notification;
        Log("Initialize(kind " + std::to_string(notification ? notification->GetModuleType() : 0) +
            ")");
        if (notification) {
            notification->Activate();
        }
        return !failInit_;
    }
    bool Start(meetingcore::IMeetingApplication* meeting) override {
        Log(std::string("Start(") + (meeting ? "meeting" : "none") + ")");
        return true;
    }
    void Stop() override { Log("Stop"); }
    int GetModuleType() const override { return notification_ ? notification_->GetModuleType() : 0; }
    // Reports started whether or not Start was called.
    bool IsStarted() const override { return true; }
    KXNotificationCenter* GetNotification() const override { return notification_; }

    void Log(const std::string& call) const {
        KX_TRACE("fake %s.%s\n", name_.c_str(), call.c_str());
    }
    const std::string& Name() const { return name_; }

protected:
    std::string name_;
    bool failInit_;
    KXNotificationCenter* notification_ = nullptr;
};

// Logs each call with its argument, so a test can match the exact command-line text handed to the
// front frame.
class FakeFront final : public FakeModule<IMeetingFrontFrame> {
public:
    using FakeModule::FakeModule;
    void SetHasCommandLine(bool has) override { Log(has ? "SetHasCommandLine(1)" : "SetHasCommandLine(0)"); }
    void HandleCommandLine(const WBASELIB::WString& line) override {
        Log("HandleCommandLine(\"" + WBASELIB::ToUtf8(line) + "\")");
    }
    void Show() override { Log("Show"); }
    void Close() override { Log("Close"); }
    void Reconnect() override { Log("Reconnect"); }
};

// Numbered names such as inside1 and inside2 keep successive inside frames apart in the trace.
class FakeInside final : public FakeModule<IMeetingInsideFrame> {
public:
    using FakeModule::FakeModule;
    void Show(int show) override { Log("Show(" + std::to_string(show) + ")"); }
    void Restore() override { Log("Restore"); }
    void Close() override { Log("Close"); }
};

// The bool and the diagnosis type are written as numbers, for example "Show(1,2,0)".
class FakeDiagnosis final : public FakeModule<IMeetingDiagnosis> {
public:
    using FakeModule::FakeModule;
    void DevicesReady(uint32_t flags) override { Log("DevicesReady(" + std::to_string(flags) + ")"); }
    void Show(bool show, DiagnosisType type, int parameter) override {
        Log("Show(" + std::to_string(show) + "," + std::to_string(type) + "," +
            std::to_string(parameter) + ")");
    }
    void Close() override { Log("Close"); }
};

// Has only the shared module calls. CreateModule never makes one, so within this framework it can
// only be handed out through AddEventModule.
class FakeExtension final : public FakeModule<IModule> {
public:
    using FakeModule::FakeModule;
};

class FakeUIFrameWork final : public IUIFrameWork {
public:
    // A module sits either in a queue or in modules_, because NextEventModule moves it across, so
    // none is deleted twice.
    ~FakeUIFrameWork() {
        for (IModule* module : modules_) {
            delete module;
        }
        for (auto& [kind, queue] : events_) {
            for (IModule* module : queue) {
                delete module;
            }
        }
    }
    // Offers no interfaces and always clears the output pointer.
    kx::KXRESULT QueryInterface(const kx::Guid&, void** out) override {
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references_; }
    // The count starts at 1, so a single Release with no AddRef deletes the framework; left is
    // read before delete this.
    uint32_t Release() override {
        KX_TRACE("fake framework.Release\n");
        const uint32_t left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    kx::KXRESULT Initialize(const WBASELIB::WString&, const WBASELIB::WString&) override {
        return kx::KX_OK;
    }
    void SetIcon(int, const void*) override {}
    int ModuleCount() const override { return static_cast<int>(modules_.size()); }
    const char* Version() const override { return "fake"; }
    // An unknown class ID gives nullptr with no trace. Each known ID makes a new module that the
    // framework keeps until ReleaseModule or its own destruction.
    IModule* CreateModule(const kx::Guid& clsid, const kx::Guid&) override {
        IModule* module = nullptr;
        if (clsid == CLSID_MeetingFrontFrame) {
            module = new FakeFront("front");
        } else if (clsid == CLSID_MeetingInsideFrame) {
            module = new FakeInside("inside" + std::to_string(++insideCount_));
        } else if (clsid == CLSID_MeetingDiagnosis) {
            module = new FakeDiagnosis("diagnosis");
        }
        if (module) {
            KX_TRACE("fake framework.CreateModule\n");
            modules_.insert(module);
        }
        return module;
    }
    // Queues are keyed by folded alone; kind only appears in the trace. An empty queue gives
    // nullptr after the trace line.
    IModule* NextEventModule(int folded, int kind) override {
        KX_TRACE("fake framework.NextEventModule(%d,%d)\n", folded, kind);
        auto& queue = events_[folded];
        if (queue.empty()) {
            return nullptr;
        }
        IModule* module = queue.front();
        queue.pop_front();
        modules_.insert(module);
        return module;
    }
    // Erasing before deleting keeps the destructor from deleting the module a second time.
    void ReleaseModule(IModule* module) override {
        KX_TRACE("fake framework.ReleaseModule\n");
        modules_.erase(module);
        delete module;
    }

    // Modules the framework hands out for an event kind, in order.
    void AddEventModule(int folded, IModule* module) { events_[folded].push_back(module); }

private:
    // Starts at 1 for the reference the creator holds.
    uint32_t references_ = 1;
    // Counts inside frames created so far, which gives their numbered names.
    int insideCount_ = 0;
    // Modules created or handed out and not yet released, deleted by the destructor.
    std::set<IModule*> modules_;
    // Modules waiting per folded event kind, handed out front first.
    std::map<int, std::deque<IModule*>> events_;
};

using FakeMeeting = FakeMeetingApplication;

}  // namespace testsupport
