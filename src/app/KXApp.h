#pragma once

#include <atomic>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/AppAVDeviceNames.h"
#include "app/IDeviceTimerHost.h"
#include "app/IModuleStateOwner.h"
#include "app/KXAppNotificationCenter.h"
#include "app/ModuleStateRecord.h"
#include "base/SingleObject.h"
#include "base/WString.h"
#include "kx/uiframework/IUIFrameWork.h"
#include "metriqa/MetriqaAgent.h"
#include "platform/MainWindow.h"

namespace meetingcore {

class ErrorReportLauncher;
class IMeetingApplication;
class KXApplication;
class MeetingApplication;
struct ReportToolCommand;
struct ReportUserInfo;

// The shell: the hidden main window and its loop, the user-interface modules and their lives,
// the notices the shell itself answers, and the reports. Everything but the notice observer and
// UpdateModuleState runs on the main thread.
class KXApp final : public commonutil::SingleObject<KXApp>,
                    public IModuleStateOwner,
                    public IDeviceTimerHost {
public:
    // Private messages of the main window.
    static constexpr uint32_t kMsgAppEvent = 2024;
    static constexpr uint32_t kMsgModuleState = 3024;
    static constexpr uint32_t kMsgDevicesReady = 4024;
    static constexpr uint32_t kMsgGroupMeeting = 5025;
    static constexpr uint32_t kMsgReconnect = 5026;
    static constexpr uint32_t kMsgDiagnosis = 6024;

    // Event kinds of message 2024 (low word); the high word is set for "started".
    static constexpr uintptr_t kEventStarted = 0x10000;

    // The icons handed to the framework: resource ids by framework index.
    static constexpr int kIconResources[3] = {130, 131, 132};

    // The hidden main window every poster uses; none before InitLoop.
    static platform::MainWindow* MainWindowHandle();

    bool InitLoop();
    bool Init(const WBASELIB::WString& programFolder, const WBASELIB::WString& documentsFolder,
              const WBASELIB::WString& tempFolder, const WBASELIB::WString& resourceFolder);
    void InitMeetingDiagnosis();
    void StartMeetingFront(const WBASELIB::WString& commandLine);
    void ShowMeetingFront();
    void StartMeetingInside(int show, IMeetingApplication* app);
    void RestoreMainMeetingInside(IMeetingApplication* app);
    void DestoryMeetingInside(IMeetingApplication* app);
    bool Loop();
    void BreakLoop();
    // What the process ends with after the loop: the code the front frame gave with its state 2
    // (0 without one).
    int ExitCode() const { return exitCode_; }
    void Release();
    void UpdateModuleState(int kind, int id, int state, uiframework::KXParam* param) override;
    void OnProcessState(ModuleStateRecord* record);
    void InitAppDefaultData();
    void UpdateCrashAutoReportCmd(IMeetingApplication* app);
    void ReportDeadLock(IMeetingApplication* app);
    void ReportManual(IMeetingApplication* app);
    void ReportProductLog(IMeetingApplication* app, const ReportUserInfo* user);

    // The main window's procedure.
    intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // IDeviceTimerHost
    bool AVDevicesReady() const override { return avDevicesReady_.load(); }
    void PostDeviceChange() override;
    void SetDeviceTimer(uintptr_t id, unsigned milliseconds) override;
    void KillDeviceTimer(uintptr_t id) override;

    // A framework and a core made elsewhere (a test's own), in place of Init's; the shell takes
    // over the framework's reference.
    void AttachFrameWork(uiframework::IUIFrameWork* framework) { framework_ = framework; }
    void AttachApplication(KXApplication* application) { kxApp_ = application; }

    // For inspection.
    KXAppNotificationCenter& NotificationCenter() { return center_; }
    uiframework::KXNotificationCenter* OwnInterface() { return ownInterface_; }
    uiframework::IUIFrameWork* FrameWork() { return framework_; }
    uiframework::IMeetingFrontFrame* FrontFrame() { return frontFrame_; }
    uiframework::IMeetingDiagnosis* Diagnosis() { return diagnosis_; }
    std::size_t MeetingFrameCount() const { return meetingFrames_.size(); }
    uiframework::IMeetingInsideFrame* MeetingFrame(IMeetingApplication* app) const;
    std::size_t ExtensionModuleCount() const { return extensions_.size(); }
    const WBASELIB::WString& WindowClassName() const { return windowClass_; }

protected:
    KXApp();
    ~KXApp() override;
    friend class commonutil::SingleObject<KXApp>;

private:
    class AppNotifyObserver final : public uiframework::IKXNotificationObserver {
    public:
        explicit AppNotifyObserver(KXApp* owner) : owner_(owner) {}
        void OnNotification(uiframework::KXNotice* notice) override;

    private:
        KXApp* owner_;
    };
    class MetriqaAgentNotify final : public metriqa::NetworkTestCallback {
    public:
        explicit MetriqaAgentNotify(KXApp* owner) : owner_(owner) {}
        void OnQueryConfigCenterServer(int nCode) override;

    private:
        KXApp* owner_;
    };
    struct MeetingFrameEntry {
        uiframework::IMeetingInsideFrame* frame = nullptr;
        MeetingApplication* meeting = nullptr;
    };

    void OnAppEvent(uintptr_t wParam, IMeetingApplication* app);
    void OnTimer(uintptr_t id);
    // After a change of the system's default devices: the device lists are read again and
    // the new defaults (bit 0 capture, bit 1 playback) chosen, once the devices are open.
    void SelectSystemDefaultDevices(uint32_t flags);
    ErrorReportLauncher* Launcher();
    // Builds a report command of `kind` into the kept tool path and arguments; false on failure.
    bool BuildReport(IMeetingApplication* app, int kind, WBASELIB::WString* remotePath,
                     WBASELIB::WString* zipName, WBASELIB::WString* timeText);
    void DropPostedRecords();
    // Adds the pointer position to the kept arguments, traces them under `operation` and starts
    // the tool (shown). reportMutex_ is held.
    void OpenReportTool(const char* operation);
    // Traces the kept tool path and arguments under `operation` and answers them as a command.
    // reportMutex_ is held.
    ReportToolCommand TracedToolCommand(const char* operation) const;

    AppNotifyObserver observer_{this};
    uiframework::KXNotificationCenter* ownInterface_ = nullptr;
    KXAppNotificationCenter center_;
    MetriqaAgentNotify metriqaNotify_{this};
    WBASELIB::WString windowClass_;
    uiframework::IUIFrameWork* framework_ = nullptr;
    uiframework::IMeetingFrontFrame* frontFrame_ = nullptr;
    uiframework::IMeetingDiagnosis* diagnosis_ = nullptr;
    std::map<IMeetingApplication*, MeetingFrameEntry> meetingFrames_;
    std::list<uiframework::IModule*> extensions_;
    std::atomic<bool> avDevicesReady_{false};
    KXApplication* kxApp_ = nullptr;
    AppAVDeviceNames avDeviceNames_;
    int icons_[3] = {131, 130, 132};
    int exitCode_ = 0;
    // The report tool's path and last arguments; the observer's thread reports too.
    std::mutex reportMutex_;
    WBASELIB::WString reportToolPath_;
    std::vector<WBASELIB::WString> reportToolArgs_;
    std::unique_ptr<ErrorReportLauncher> launcher_;
    std::filesystem::path programFolder_;

    platform::MainWindow window_;
};

}  // namespace meetingcore
