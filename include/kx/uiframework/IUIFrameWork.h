#pragma once

#include <cstdint>

#include "base/WString.h"
#include "kx/IKXUnknown.h"
#include "kx/uiframework/KXNotificationCenter.h"

namespace meetingcore {
class IKXApplication;
class IMeetingApplication;
}  // namespace meetingcore

// The user-interface framework: a component that hands out the modules of the user interface
// (the front frame for login and lobby, a meeting frame per open meeting, the diagnosis window
// and modules attached to application events). Every call comes on the shell's main thread.
namespace uiframework {

inline constexpr kx::Guid CLSID_UIFrameWork = kx::MakeGuid("{345B95A4-4E68-4968-9CFE-81D2FCE6FAF4}");
inline constexpr kx::Guid IID_IUIFrameWork = kx::MakeGuid("{175FF345-B678-4BBB-9704-570BE74DAF64}");
inline constexpr kx::Guid CLSID_MeetingFrontFrame = kx::MakeGuid("{345B95A4-4E68-4777-9CFE-81D2FCE6FAF4}");
inline constexpr kx::Guid IID_IMeetingFrontFrame = kx::MakeGuid("{175FF345-B678-4BBB-3599-570BE74DAF64}");
inline constexpr kx::Guid CLSID_MeetingInsideFrame = kx::MakeGuid("{345B9555-4E66-4977-9C88-81D2FCE6FAF4}");
inline constexpr kx::Guid IID_IMeetingInsideFrame = kx::MakeGuid("{175FF333-B678-44BB-9744-550BE74DAF64}");
inline constexpr kx::Guid CLSID_MeetingDiagnosis = kx::MakeGuid("{CDEDFF15-3314-4748-8694-F5125EE42961}");
inline constexpr kx::Guid IID_IMeetingDiagnosis = kx::MakeGuid("{844028D8-8524-417F-9BC2-12CD289C737D}");

// Module states reported through KXNotificationCenter::UpdateModuleState.
inline constexpr int kModuleStateNone = 0;
inline constexpr int kModuleStateMeeting = 1;  // with KXVariableParam<IMeetingApplication*>
inline constexpr int kModuleStateEnded = 2;

// What the diagnosis window shows.
enum DiagnosisType : int {
    kDiagnosisHost = 0,
    kDiagnosisDevices = 1,
    kDiagnosisNetwork = 2,
};

// One module of the user interface. Operations keep their order.
class IModule {
public:
    // 0: the parent window, the module's own notification interface, the meeting core's root.
    virtual bool Initialize(void* parentWindow, KXNotificationCenter* notification,
                            meetingcore::IKXApplication* application) = 0;
    // 1: the meeting the module is about, or none.
    virtual bool Start(meetingcore::IMeetingApplication* meeting) = 0;
    // 2
    virtual void Stop() = 0;
    // 3: the module's kind (2 diagnosis, 3 front frame, 4 meeting frame, 5 extension).
    virtual int GetModuleType() const = 0;
    // 4
    virtual bool IsStarted() const = 0;
    // 5: the module's notification interface, once initialised.
    virtual KXNotificationCenter* GetNotification() const = 0;
    virtual ~IModule() = default;
};

class IMeetingFrontFrame : public IModule {
public:
    virtual void SetHasCommandLine(bool has) = 0;                       // 6
    virtual void HandleCommandLine(const WBASELIB::WString& line) = 0;  // 7
    virtual void Show() = 0;                                             // 8
    virtual void Close() = 0;                                            // 9
    virtual void Reconnect() = 0;                                        // 10
};

class IMeetingInsideFrame : public IModule {
public:
    virtual void Show(int show) = 0;  // 6
    virtual void Restore() = 0;       // 7
    virtual void Close() = 0;         // 8
};

class IMeetingDiagnosis : public IModule {
public:
    virtual void DevicesReady(uint32_t deviceFlags) = 0;                 // 6
    virtual void Show(bool show, DiagnosisType type, int parameter) = 0;  // 7
    virtual void Close() = 0;                                            // 8
};

// The framework object, created through the component factory.
class IUIFrameWork : public kx::IKXUnknown {
public:
    // 3: 0 on success.
    virtual kx::KXRESULT Initialize(const WBASELIB::WString& programFolder,
                                    const WBASELIB::WString& resourceFolder) = 0;
    // 4: index 0 the small icon, 1 the main icon, 2 the tray icon.
    virtual void SetIcon(int index, const void* icon) = 0;
    // 5: the modules handed out and not yet given back.
    virtual int ModuleCount() const = 0;
    // 6: the framework's own version text.
    virtual const char* Version() const = 0;
    // 7: a new module, none for an unknown class or interface.
    virtual IModule* CreateModule(const kx::Guid& clsid, const kx::Guid& iid) = 0;
    // 8: one not-yet-started module for the event kind per call (folded: 0, 1 or 2); none when
    // there is no further one.
    virtual IModule* NextEventModule(int foldedKind, int kind) = 0;
    // 9: frees a module the shell gives up.
    virtual void ReleaseModule(IModule* module) = 0;

protected:
    ~IUIFrameWork() = default;
};

}  // namespace uiframework
