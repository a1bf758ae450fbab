/*
 * Runs the client's shell: a hidden main window with its message loop, the notification center the
 * UI modules talk through, and the framework's modules (diagnosis, front frame, one inside frame
 * per meeting, extension modules). Init prepares the application, its folders, crash handling,
 * stored defaults and the statistics bridge, then creates the UI framework. InitLoop creates the
 * window, and Loop pumps it until a close or quit message arrives. Notices reach
 * AppNotifyObserver::OnNotification inside the center's delivery and are mostly turned into posted
 * window messages, so module work happens in WindowProc on the main thread. Module-state reports
 * travel the same way as heap records owned by their message. Release takes things down in a fixed
 * order: modules, framework, statistics, window, center, then the application.
 */
#include "app/KXApp.h"

#include <cinttypes>
#include <cstdio>

#include "app/AppDefaultData.h"
#include "app/DockAnalysisSystem.h"
#include "app/MMNotificationClient.h"
#include "base/DeployFileKey.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "application/KXApplication.h"
#include "application/MeetingApplication.h"
#include "application/MeetingReportState.h"
#include "diag/CrashHandler.h"
#include "diag/ErrorReportLauncher.h"
#include "diag/ReportServerSettings.h"
#include "kx/IComponentFactory.h"
#include "kx/IDatabaseManager.h"
#include "platform/MessageBox.h"
#include "platform/ProcessLaunch.h"
#include "platform/ProgramPath.h"
#include "platform/UserFolders.h"

namespace meetingcore {
namespace {

using uiframework::KXVariableParam;
using MeetingParam = KXVariableParam<IMeetingApplication*>;

// The window of the instance whose loop runs, for code without a KXApp pointer; the destructor
// clears it only while it still names its own window.
std::atomic<platform::MainWindow*> g_mainWindow{nullptr};

constexpr const char* kCaption = "Error";

// The fifteen notices the shell answers.
constexpr const char16_t* kObservedNotices[] = {
    u"KXNotify.App.Started",         u"KXNotify.User.Login",
    u"KXNotify.User.Logout",         u"KXNotify.Meeting.Started",
    u"KXNotify.Meeting.End",         u"KXNotify.Show.Diagnosis",
    u"KXNotify.Post.DeviceInfo",     u"KXNotify.Post.LoginInfo",
    u"KXNotify.Group.Meeting.State", u"KXNotify.Network.Test",
    u"KXNotify.AVDevice.Completed",  u"KXNotify.Post.DeadLock",
    u"KXNotify.Post.ProductLog",     u"KXNotify.Show.ManualReport",
    u"KXNotify.Reconect.Meeting",
};

// The events of message 2024 by notice: wParam for each of the five application events.
struct AppEvent {
    const char16_t* name;
    // Low 16 bits the event kind, bit 16 whether it starts: 0x10001 is kind 1 starting, while 1 is
    // kind 1 not starting, which OnAppEvent ignores.
    uintptr_t wParam;
};
constexpr AppEvent kAppEvents[] = {
    {u"KXNotify.App.Started", 0x10000},     {u"KXNotify.User.Login", 0x10001},
    {u"KXNotify.User.Logout", 1},           {u"KXNotify.Meeting.Started", 0x10002},
    {u"KXNotify.Meeting.End", 2},
};

void Box(const char* text) {
    platform::ShowMessageBox(text, kCaption);
}

// Program folder and file name joined by one separator, however the folder ends.
std::filesystem::path JoinPath(const WBASELIB::WString& folder, const char* name) {
    // lexically_normal collapses a doubled separator, so "/opt/app/" and "/opt/app" both give
    // "/opt/app/config.data".
    return (std::filesystem::path(folder) / name).lexically_normal();
}

bool EnsureFolder(const WBASELIB::WString& folder) {
    return platform::UserFolders::Ensure(std::filesystem::path(folder));
}

std::string Utf8(const WBASELIB::WString& text) {
    return WBASELIB::ToUtf8(text);
}

// A module of the framework's as the interface `Module`; one that is not is handed back.
template <class Module>
Module* CreateModuleAs(uiframework::IUIFrameWork* framework, const kx::Guid& clsid,
                       const kx::Guid& iid) {
    uiframework::IModule* module = framework->CreateModule(clsid, iid);
    auto* made = dynamic_cast<Module*>(module);
    // A module that exists but is not a `Module` is released here, so the caller gets null and
    // owns nothing.
    if (!made && module) {
        framework->ReleaseModule(module);
    }
    return made;
}

}  // namespace

platform::MainWindow* KXApp::MainWindowHandle() {
    return g_mainWindow.load();
}

KXApp::KXApp() {
    center_.SetOwner(this);
    char name[64];
    // The class name embeds this object's address in at least eight hex digits, so two instances
    // get different names.
    std::snprintf(name, sizeof(name), "__QZ.%08" PRIXPTR "__", reinterpret_cast<uintptr_t>(this));
    windowClass_ = WBASELIB::FromUtf8(name);
    // Interface 1 is the shell's own; it subscribes to every notice above and is activated only
    // after all are added.
    ownInterface_ = center_.CreateModuleInterface(1);
    for (const char16_t* notice : kObservedNotices) {
        ownInterface_->AddObserver(&observer_, notice);
    }
    ownInterface_->Activate();
}

KXApp::~KXApp() {
    // The center stops first, so no delivery reaches the observer while the window goes; the
    // global is cleared only if it still names this window, leaving another instance's alone.
    center_.Shutdown();
    window_.Destroy();
    platform::MainWindow* expected = &window_;
    g_mainWindow.compare_exchange_strong(expected, nullptr);
}

bool KXApp::InitLoop() {
    KX_TRACE("%s()\n", "KXApp::InitLoop");
    // The window is created only once; a second call reuses it and only republishes the global and
    // re-initialises the device watcher.
    if (!window_.IsWindow() &&
        !window_.Create([this](uint32_t msg, uintptr_t wParam, intptr_t lParam) {
            return WindowProc(msg, wParam, lParam);
        })) {
        return false;
    }
    g_mainWindow.store(&window_);
    MMNotificationClient::Instance()->Init(this);
    return true;
}

bool KXApp::Init(const WBASELIB::WString& programFolder, const WBASELIB::WString& documentsFolder,
                 const WBASELIB::WString& tempFolder, const WBASELIB::WString& resourceFolder) {
    KX_TRACE("%s()\n", "KXApp::Init");
    // The steps run in this order, and each failure shows a box and returns false with the earlier
    // steps left in place.
    kxApp_ = KXApplication::Instance();
    CrashHandler::Install();
    programFolder_ = std::filesystem::path(programFolder);
    const std::filesystem::path configPath = JoinPath(programFolder, "config.data");
    const std::filesystem::path managerConfigPath = JoinPath(programFolder, "meetingMgrCfg.data");

    if (!kxApp_->PreInit(configPath, std::filesystem::path(programFolder),
                         std::filesystem::path(documentsFolder),
                         std::filesystem::path(tempFolder))) {
        Box("Can not PreInit!!!");
        return false;
    }
    AppConfig* config = kxApp_->GetAppConfig();
    const WBASELIB::WString dataFolder = config->GetDataFolder();
    if (!EnsureFolder(dataFolder)) {
        Box("Can not Create Data Folder!!!");
        return false;
    }
    if (!EnsureFolder(config->GetTempFolder())) {
        Box("Can not Create Temp Folder!!!");
        return false;
    }
    CrashHandler::SetReportFolder(
        WBASELIB::FromUtf8((std::filesystem::path(dataFolder) / "Log" / "").string()));
    if (!kxApp_->Init()) {
        Box("Can not Init Client!!!");
        return false;
    }
    InitAppDefaultData();
    // With no meeting yet, this builds a crash command from the application state alone, so a
    // crash before any meeting still has one.
    UpdateCrashAutoReportCmd(nullptr);

    const LastStartupInfo last = config->CopyLastStartupInfo();
    // An unnamed deployment counts as public; the flag picks the bridge's public or private AppKey
    // element.
    const bool isPublic = last.DeploymentName.empty() || last.DeploymentName == u"public";
    DockAnalysisSystem::Environment environment;
    environment.appConfig = config;
    environment.fileKey = WBASELIB::DeployFileKey();
    environment.componentFactory = kxApp_->GetAppComponent()->GetComponentFactory();
    // Pointed at the component before the bridge starts, since its Init reads the device names
    // through this adapter.
    avDeviceNames_.SetComponent(kxApp_->GetAppComponent());
    environment.avDevices = &avDeviceNames_;
    DockAnalysisSystem::Instance()->SetEnvironment(environment);
    DockAnalysisSystem::Instance()->Init(WBASELIB::FromUtf8(configPath.string()),
                                         WBASELIB::FromUtf8(managerConfigPath.string()), isPublic);

    kx::IComponentFactory* factory = kxApp_->GetAppComponent()->GetComponentFactory();
    void* made = nullptr;
    const kx::KXRESULT created =
        factory ? factory->CreateComponent(uiframework::CLSID_UIFrameWork,
                                           uiframework::IID_IUIFrameWork, nullptr, &made)
                : kx::KX_E_FAIL;
    // A null result or KX_E_FAIL is failure; another code that comes with a pointer is accepted.
    if (!made || created == kx::KX_E_FAIL) {
        Box("Can not Create UIFrameWork!!!");
        return false;
    }
    framework_ = static_cast<uiframework::IUIFrameWork*>(made);
    // Any nonzero result is a failure.
    if (framework_->Initialize(programFolder, resourceFolder) != 0) {
        Box("Can not Initialize UIFrameWork!!!");
        return false;
    }
    // Index 1 the main icon (131), 0 the small one (130), 2 the tray icon (132).
    framework_->SetIcon(1, &icons_[0]);
    framework_->SetIcon(0, &icons_[1]);
    framework_->SetIcon(2, &icons_[2]);
    return true;
}

void KXApp::InitMeetingDiagnosis() {
    KX_TRACE("%s()\n", "KXApp::InitMeetingDiagnosis");
    // Created at most once, and only when there is a framework.
    if (diagnosis_ || !framework_) {
        return;
    }
    auto* diagnosis = CreateModuleAs<uiframework::IMeetingDiagnosis>(
        framework_, uiframework::CLSID_MeetingDiagnosis, uiframework::IID_IMeetingDiagnosis);
    if (!diagnosis) {
        return;
    }
    // A module that fails to initialise or start is closed and handed back, leaving diagnosis_
    // null for a later try.
    if (!diagnosis->Initialize(nullptr, center_.CreateModuleInterface(2), kxApp_) ||
        !diagnosis->Start(nullptr)) {
        diagnosis->Close();
        framework_->ReleaseModule(diagnosis);
        return;
    }
    diagnosis_ = diagnosis;
}

void KXApp::StartMeetingFront(const WBASELIB::WString& commandLine) {
    KX_TRACE("%s()\n", "KXApp::StartMeetingFront");
    // Created on the first call only; later calls just pass the command line on.
    if (!frontFrame_) {
        if (!framework_) {
            return;
        }
        auto* front = CreateModuleAs<uiframework::IMeetingFrontFrame>(
            framework_, uiframework::CLSID_MeetingFrontFrame, uiframework::IID_IMeetingFrontFrame);
        if (!front) {
            return;
        }
        frontFrame_ = front;
        frontFrame_->SetHasCommandLine(!commandLine.empty());
        // When initialising or starting fails, frontFrame_ stays set and this command line is
        // dropped; a later call goes straight to HandleCommandLine.
        if (!frontFrame_->Initialize(nullptr, center_.CreateModuleInterface(3), kxApp_) ||
            !frontFrame_->Start(nullptr)) {
            return;
        }
    }
    frontFrame_->HandleCommandLine(commandLine);
}

void KXApp::ShowMeetingFront() {
    KX_TRACE("%s()\n", "KXApp::ShowMeetingFront");
    if (frontFrame_) {
        frontFrame_->Show();
    }
}

uiframework::IMeetingInsideFrame* KXApp::MeetingFrame(IMeetingApplication* app) const {
    auto it = meetingFrames_.find(app);
    return it == meetingFrames_.end() ? nullptr : it->second.frame;
}

void KXApp::StartMeetingInside(int show, IMeetingApplication* app) {
    KX_TRACE("%s()\n", "KXApp::StartMeetingInside");
    if (!app) {
        return;
    }
    // Each meeting application gets its own frame, stored with the application downcast to
    // MeetingApplication (null when it is not one); a known meeting only has its frame started
    // again.
    auto it = meetingFrames_.find(app);
    uiframework::IMeetingInsideFrame* frame = nullptr;
    if (it == meetingFrames_.end()) {
        if (!framework_) {
            return;
        }
        frame = CreateModuleAs<uiframework::IMeetingInsideFrame>(
            framework_, uiframework::CLSID_MeetingInsideFrame,
            uiframework::IID_IMeetingInsideFrame);
        if (!frame) {
            return;
        }
        if (!frame->Initialize(nullptr, center_.CreateModuleInterface(4), kxApp_) ||
            !frame->Start(app)) {
            // Handed back rather than left to nobody.
            framework_->ReleaseModule(frame);
            return;
        }
        meetingFrames_[app] = {frame, dynamic_cast<MeetingApplication*>(app)};
    } else {
        frame = it->second.frame;
        if (!frame->Start(app)) {
            return;
        }
    }
    // The crash command is rebuilt with this meeting's state before the frame shows.
    UpdateCrashAutoReportCmd(app);
    KX_TRACE("%s()\n", "KXApp::StartAgainCrash");
    frame->Show(show);
}

void KXApp::RestoreMainMeetingInside(IMeetingApplication* app) {
    KX_TRACE("%s()\n", "KXApp::RestoreMainMeetingInside");
    auto it = meetingFrames_.find(app);
    if (it == meetingFrames_.end()) {
        return;
    }
    UpdateCrashAutoReportCmd(app);
    KX_TRACE("%s()\n", "KXApp::StartAgainCrash");
    it->second.frame->Restore();
}

void KXApp::DestoryMeetingInside(IMeetingApplication* app) {
    KX_TRACE("%s()\n", "KXApp::DestoryMeetingInside");
    auto it = meetingFrames_.find(app);
    if (!framework_ || it == meetingFrames_.end()) {
        return;
    }
    it->second.frame->Close();
    framework_->ReleaseModule(it->second.frame);
    // Read before the erase, which ends the iterator; the stored MeetingApplication is preferred
    // when there is one.
    IMeetingApplication* meeting = it->second.meeting ? it->second.meeting : app;
    meetingFrames_.erase(it);
    IMeetingApplication* mainRoom = meeting->GetMainMeeting();
    KX_TRACE("m_uiFrameWork:%p, mainRoom:%p, meetingCount:%d .\n",
             static_cast<void*>(framework_), static_cast<void*>(mainRoom),
             static_cast<int>(meetingFrames_.size()));
    // A meeting with a main meeting returns to that meeting's frame. Otherwise the front frame is
    // shown, and the application is destroyed first only while more than one frame remains.
    if (mainRoom) {
        RestoreMainMeetingInside(mainRoom);
    } else {
        if (meetingFrames_.size() > 1 && kxApp_) {
            kxApp_->DestoryMeetingApplication(app);
        }
        ShowMeetingFront();
    }
    KX_TRACE("KXApp::DestoryMeetingInside over .\n");
}

bool KXApp::Loop() {
    KX_TRACE("%s()\n", "KXApp::Loop");
    if (!window_.IsWindow()) {
        return false;
    }
    platform::WindowMessage message;
    while (window_.GetMessage(message)) {
        // Close and quit end the loop without being dispatched; then the device watcher stops and
        // undelivered state records are freed.
        if (message.id == platform::kMsgClose || message.id == platform::kMsgQuit) {
            break;
        }
        window_.Dispatch(message);
    }
    MMNotificationClient::Instance()->UnInit();
    DropPostedRecords();
    return true;
}

void KXApp::DropPostedRecords() {
    // Module-state records still queued belong to the shell.
    for (const platform::WindowMessage& message : window_.TakePosted()) {
        // Only state records are owned by their message; the lParam of other messages is not freed
        // here.
        if (message.id == kMsgModuleState) {
            delete reinterpret_cast<ModuleStateRecord*>(message.lParam);
        }
    }
}

void KXApp::BreakLoop() {
    KX_TRACE("%s()\n", "KXApp::BreakLoop");
    // Posting the quit lets Loop finish the current message first; crash handling is removed at
    // the same time.
    window_.PostQuit(0);
    CrashHandler::Uninstall();
}

void KXApp::Release() {
    KX_TRACE("%s()\n", "KXApp::Release");
    // The diagnosis module is handed back explicitly, while the front frame is only closed.
    if (diagnosis_) {
        diagnosis_->Close();
        if (framework_) {
            framework_->ReleaseModule(diagnosis_);
        }
        diagnosis_ = nullptr;
    }
    if (frontFrame_) {
        frontFrame_->Close();
    }
    if (framework_) {
        // The framework frees the modules it still has (the front frame, the meeting frames).
        framework_->Release();
        framework_ = nullptr;
    }
    // Cleared only after the framework is gone, since the modules they name were freed with it.
    frontFrame_ = nullptr;
    meetingFrames_.clear();
    extensions_.clear();
    DockAnalysisSystem::Instance()->Release();
    // The window goes before the center's worker is joined: a sender it may still hold is let
    // go rather than waited for.
    window_.Destroy();
    center_.Shutdown();
    // Notices the worker did not reach hold parameter copies made by the UI modules' code: they
    // go now, while the framework library that holds their destructors is still loaded.
    center_.DropPending();
    DropPostedRecords();
    if (kxApp_) {
        // Detached before the application and its component go, so a late name query gets empty
        // lists.
        avDeviceNames_.SetComponent(nullptr);
        kxApp_->UnInit();
        KXApplication::Destroy();
        kxApp_ = nullptr;
    }
}

// May run on any thread. The parameter is cloned because the caller keeps its own, and the record
// travels in lParam to OnProcessState on the main thread.
void KXApp::UpdateModuleState(int kind, int id, int state, uiframework::KXParam* param) {
    auto record = std::make_unique<ModuleStateRecord>();
    record->module = kind;
    record->id = id;
    record->state = state;
    record->paramSize = param ? param->Size() : 0;
    record->param.reset(param ? param->Clone() : nullptr);
    KX_TRACE("KXApp::UpdateModuleState module:%d, id:%d, state:%d, param:%p .\n", kind, id, state,
             static_cast<void*>(param));
    if (window_.Post(kMsgModuleState, static_cast<uintptr_t>(state),
                     reinterpret_cast<intptr_t>(record.get()))) {
        // Ownership passes to the queue only when the post succeeds; otherwise the unique_ptr
        // frees the record on return.
        record.release();
    }
}

void KXApp::OnProcessState(ModuleStateRecord* raw) {
    // Ownership is taken back at once, so every return path frees the record.
    std::unique_ptr<ModuleStateRecord> record(raw);
    if (!record) {
        return;
    }
    KX_TRACE("KXApp::OnProcessState module:%d, id:%d, state:%d, param:%p .\n", record->module,
             record->id, record->state, static_cast<void*>(record->param.get()));
    auto* meeting = dynamic_cast<MeetingParam*>(record->param.get());
    // State 1 of module 3 opens and shows the meeting in the parameter, state 2 of module 3 ends
    // the loop, and state 2 of module 4 closes that meeting's frame; other pairs, or parameters of
    // another type, do nothing.
    if (record->state == 1 && record->module == 3) {
        if (meeting) {
            StartMeetingInside(1, meeting->Get<0>());
        }
    } else if (record->state == 2 && record->module == 3) {
        // The front frame may say with what code the process ends.
        if (auto* code = dynamic_cast<KXVariableParam<int>*>(record->param.get())) {
            exitCode_ = code->Get<0>();
        }
        BreakLoop();
    } else if (record->state == 2 && record->module == 4) {
        if (meeting) {
            DestoryMeetingInside(meeting->Get<0>());
        }
    }
}

void KXApp::InitAppDefaultData() {
    KX_TRACE("%s()\n", "KXApp::InitAppDefaultData");
    if (!kxApp_) {
        return;
    }
    AppDefaultData::Init(kxApp_->GetAppComponent()->GetLocalStore(), *kxApp_->GetAppConfig());
}

ErrorReportLauncher* KXApp::Launcher() {
    // Created on first use and kept, with the report-server defaults read from the file in the
    // program folder; without an application the result is null.
    if (!launcher_ && kxApp_) {
        const ReportServerRecord defaults = ReportServerSettings::Load(
            programFolder_ / ReportServerSettings::kFileName, WBASELIB::DeployFileKey());
        launcher_ = std::make_unique<ErrorReportLauncher>(*kxApp_->GetAppConfig(), defaults,
                                                          platform::ExecutableFile());
    }
    return launcher_.get();
}

bool KXApp::BuildReport(IMeetingApplication* app, int kind, WBASELIB::WString* remotePath,
                        WBASELIB::WString* zipName, WBASELIB::WString* timeText) {
    ErrorReportLauncher* launcher = Launcher();
    if (!launcher) {
        return false;
    }
    MeetingReportState state(app);
    // The meeting state goes along only with a meeting, and only a result of 1 counts. On success
    // the tool path and arguments are left in the members the callers then use.
    return launcher->BuildReportCommand(app ? &state : nullptr, &reportToolPath_,
                                        &reportToolArgs_, kind, remotePath, zipName,
                                        timeText) == 1;
}

void KXApp::UpdateCrashAutoReportCmd(IMeetingApplication* app) {
    KX_TRACE("%s()\n", "KXApp::UpdateCrashAutoReportCmd");
    // Every report path holds reportMutex_ because they rewrite the same tool path and arguments,
    // and notices call some of them from the center's delivery.
    std::lock_guard lock(reportMutex_);
    if (!BuildReport(app, kReportCrash, nullptr, nullptr, nullptr)) {
        return;
    }
    CrashHandler::SetCrashCommand(TracedToolCommand("KXApp::UpdateCrashAutoReportCmd"));
}

void KXApp::ReportDeadLock(IMeetingApplication* app) {
    KX_TRACE("%s()\n", "KXApp::ReportDeadLock");
    std::lock_guard lock(reportMutex_);
    // Reuses the last built command when both parts are there and builds one only when either is
    // empty, then writes the report directly through the crash handler.
    if ((reportToolPath_.empty() || reportToolArgs_.empty()) &&
        !BuildReport(app, kReportDeadLock, nullptr, nullptr, nullptr)) {
        return;
    }
    const ReportToolCommand command = TracedToolCommand("KXApp::ReportDeadLock");
    CrashHandler::WriteReport(&command, nullptr);
}

void KXApp::ReportManual(IMeetingApplication* app) {
    KX_TRACE("%s()\n", "KXApp::ReportManual");
    std::lock_guard lock(reportMutex_);
    if (BuildReport(app, kReportManual, nullptr, nullptr, nullptr)) {
        OpenReportTool("KXApp::ReportManual");
    }
}

void KXApp::ReportProductLog(IMeetingApplication* app, const ReportUserInfo* /*user*/) {
    KX_TRACE("%s()\n", "KXApp::ReportProductLog");
    std::lock_guard lock(reportMutex_);
    WBASELIB::WString remotePath;
    WBASELIB::WString zipName;
    WBASELIB::WString timeText;
    if (!BuildReport(app, kReportProductLog, &remotePath, &zipName, &timeText)) {
        return;
    }
    OpenReportTool("KXApp::ReportProductLog");
    // The product-log record goes to the meeting manager, which meetings do not have yet.
}

void KXApp::OpenReportTool(const char* operation) {
    // A terminal has no pointer: the position is the screen's origin.
    reportToolArgs_.push_back(u"0");
    // Appended to the arguments BuildReport has just set, so each launch follows a fresh build.
    reportToolArgs_.push_back(u"0");
    const ReportToolCommand command = TracedToolCommand(operation);
    platform::LaunchProcess(command.program, command.arguments, false);
}

ReportToolCommand KXApp::TracedToolCommand(const char* operation) const {
    // Traces the display form under the caller's operation name and returns the command in the
    // form the launcher and crash handler take.
    KX_TRACE("%s:%s.\n", operation,
             Utf8(ErrorReportLauncher::DisplayText(reportToolPath_, reportToolArgs_)).c_str());
    return ErrorReportLauncher::ToToolCommand(reportToolPath_, reportToolArgs_);
}

void KXApp::PostDeviceChange() {
    // Used by the device watcher; posted messages and timers come back through WindowProc, the
    // timers as kMsgTimer into OnTimer.
    window_.Post(platform::kMsgDeviceChange, 0, 0);
}

void KXApp::SetDeviceTimer(uintptr_t id, unsigned milliseconds) {
    window_.SetTimer(id, milliseconds);
}

void KXApp::KillDeviceTimer(uintptr_t id) {
    window_.KillTimer(id);
}

// Every message is answered with 0.
intptr_t KXApp::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::kMsgTimer:
            OnTimer(wParam);
            break;
        case platform::kMsgDeviceChange:
            MMNotificationClient::Instance()->OnDeviceChange();
            break;
        case kMsgAppEvent:
            OnAppEvent(wParam, reinterpret_cast<IMeetingApplication*>(lParam));
            break;
        case kMsgModuleState:
            OnProcessState(reinterpret_cast<ModuleStateRecord*>(lParam));
            break;
        case kMsgDevicesReady:
            // The ready flag is set before the diagnosis module hears of it, with the device flags
            // taken from lParam.
            avDevicesReady_.exchange(true);
            if (diagnosis_) {
                diagnosis_->DevicesReady(static_cast<uint32_t>(lParam));
            }
            break;
        case kMsgGroupMeeting:
            // Only a true group state opens an inside frame, and with show 0.
            if (wParam != 0) {
                StartMeetingInside(0, reinterpret_cast<IMeetingApplication*>(lParam));
            }
            break;
        case kMsgReconnect:
            if (frontFrame_) {
                frontFrame_->Reconnect();
            }
            break;
        case kMsgDiagnosis:
            if (diagnosis_) {
                // Unpacks what OnNotification packed: bit 16 and up the show flag, low 16 bits the
                // diagnosis type, lParam the third value.
                diagnosis_->Show((wParam >> 16) != 0,
                                 static_cast<uiframework::DiagnosisType>(wParam & 0xFFFF),
                                 static_cast<int>(lParam));
            }
            break;
        default:
            break;
    }
    return 0;
}

void KXApp::OnAppEvent(uintptr_t wParam, IMeetingApplication* app) {
    const bool started = (wParam >> 16) != 0;
    const int kind = static_cast<int>(wParam & 0xFFFF);
    if (!started || !framework_) {
        return;
    }
    // Kinds above 1 fold to 2 in the first argument: kind 2 asks NextEventModule(2, 2), kind 1
    // asks NextEventModule(1, 1). The framework is asked until it returns null; modules that start
    // are kept in extensions_ and the rest handed back.
    const int folded = kind > 1 ? 2 : kind;
    while (uiframework::IModule* module = framework_->NextEventModule(folded, kind)) {
        if (!module->Initialize(nullptr, center_.CreateModuleInterface(5), kxApp_) ||
            !module->Start(app)) {
            framework_->ReleaseModule(module);
            continue;
        }
        extensions_.push_back(module);
    }
}

void KXApp::OnTimer(uintptr_t id) {
    // Identifiers above 0xF000 are one-shot: killed as they fire, then the component gets
    // OnDeviceListChanged(true).
    if (id > 0xF000) {
        window_.KillTimer(id);
        if (kxApp_) {
            kxApp_->GetAppComponent()->OnDeviceListChanged(true);
        }
        return;
    }
    // Apart from those, only the default-device timer is acted on.
    if (id != MMNotificationClient::kDefaultDeviceTimer) {
        return;
    }
    // The pending flags are taken before the timer is killed, used to reselect devices, and then
    // posted as an int with the system-default change notice.
    const uint32_t flags = MMNotificationClient::Instance()->TakePendingFlags();
    window_.KillTimer(id);
    KX_TRACE("MMNotificationClient::OnDefaultDeviceChanged().\n");
    SelectSystemDefaultDevices(flags);
    const KXVariableParam<int> param(static_cast<int>(flags));
    ownInterface_->PostNotification(u"KXNotify.SysDef.Device.Change", &param);
}

void KXApp::SelectSystemDefaultDevices(uint32_t flags) {
    if (!kxApp_) {
        return;
    }
    AppComponent* component = kxApp_->GetAppComponent();
    // The list is refreshed first; a missing device or device state 0 stops here, before any
    // selection.
    component->OnDeviceListChanged(false);
    AppAVDevice* device = component->GetAVDevice();
    if (!device || device->GetDeviceState() == 0) {
        return;
    }
    if (flags & MMNotificationClient::kPlaybackFlag) {
        const auto index = static_cast<unsigned>(device->GetCurPlayDeviceIndex());
        KX_TRACE("MMNotificationClient::OnDefaultDeviceChanged(), SelectPlayDevice:%u.\n", index);
        // A -1 index from the device reads as 0xFFFFFFFF once cast to unsigned and means no
        // device, so nothing is selected.
        if (index != 0xFFFFFFFFu) {
            device->SelectPlayDevice(static_cast<int>(index), 0);
        }
    }
    if (flags & MMNotificationClient::kCaptureFlag) {
        const auto index = static_cast<unsigned>(device->GetCurCapDeviceIndex());
        KX_TRACE("MMNotificationClient::OnDefaultDeviceChanged(), SelectCapDevice:%u.\n", index);
        if (index != 0xFFFFFFFFu) {
            device->SelectCapDevice(static_cast<int>(index), 0);
        }
    }
    device->OnSystemDefaultDeviceChange(flags);
}

// Runs inside the center's delivery. Application events, the diagnosis request, group state,
// device-ready and reconnect are posted to the window, while device info, login info, the network
// test and the three report notices are handled here.
void KXApp::AppNotifyObserver::OnNotification(uiframework::KXNotice* notice) {
    if (!notice || !owner_) {
        return;
    }
    KX_TRACE("KXApp::AppNotifyObserver::OnNotification source:%d, msg:%s, data:%p.\n",
             notice->process, Utf8(notice->notify).c_str(),
             static_cast<void*>(notice->param.get()));
    const std::u16string& name = notice->notify;
    uiframework::KXParam* param = notice->param.get();
    platform::MainWindow& window = owner_->window_;
    for (const AppEvent& event : kAppEvents) {
        if (name == event.name) {
            // A matching name with another parameter type is dropped, and the search ends either
            // way.
            if (auto* meeting = dynamic_cast<MeetingParam*>(param)) {
                window.Post(kMsgAppEvent, event.wParam,
                            reinterpret_cast<intptr_t>(meeting->Get<0>()));
            }
            return;
        }
    }
    if (name == u"KXNotify.Show.Diagnosis") {
        using DiagnosisParam = KXVariableParam<bool, uiframework::DiagnosisType, int>;
        if (auto* show = dynamic_cast<DiagnosisParam*>(param)) {
            // For example, show true with type 3 packs to 0x10003; the type is cut to 16 bits.
            const uintptr_t wParam = (static_cast<uintptr_t>(show->Get<0>() ? 1 : 0) << 16) |
                                     (static_cast<uintptr_t>(show->Get<1>()) & 0xFFFF);
            window.Post(kMsgDiagnosis, wParam, show->Get<2>());
        }
    } else if (name == u"KXNotify.Post.DeviceInfo") {
        // The device-info value comes from the last-startup record, or 0 without an application.
        const int deviceInfo = owner_->kxApp_
                                   ? owner_->kxApp_->GetAppConfig()->CopyLastStartupInfo().DeviceInfo
                                   : 0;
        DockAnalysisSystem::Instance()->PostDeviceInfo(deviceInfo);
    } else if (name == u"KXNotify.Post.LoginInfo") {
        DockAnalysisSystem::Instance()->PostLoginInfo();
    } else if (name == u"KXNotify.Group.Meeting.State") {
        if (auto* group = dynamic_cast<KXVariableParam<bool, IMeetingApplication*>*>(param)) {
            window.Post(kMsgGroupMeeting, group->Get<0>() ? 1 : 0,
                        reinterpret_cast<intptr_t>(group->Get<1>()));
        }
    } else if (name == u"KXNotify.Network.Test") {
        // Only a notice from process 2 starts the test; the agent answers through metriqaNotify_.
        if (notice->process == 2) {
            DockAnalysisSystem::Instance()->TestNetwork(&owner_->metriqaNotify_);
        }
    } else if (name == u"KXNotify.AVDevice.Completed") {
        if (auto* flags = dynamic_cast<KXVariableParam<unsigned int>*>(param)) {
            // Posted, not sent: this runs inside the center's delivery, which holds the center's
            // lock, and the main thread takes that lock to make module interfaces and to
            // subscribe; waiting for it here would dead-lock the two. Later notices only post
            // too, so the main thread still sees the devices ready before them.
            window.Post(kMsgDevicesReady, 0, static_cast<intptr_t>(flags->Get<0>()));
        }
    } else if (name == u"KXNotify.Post.DeadLock") {
        if (auto* meeting = dynamic_cast<MeetingParam*>(param)) {
            owner_->ReportDeadLock(meeting->Get<0>());
        }
    } else if (name == u"KXNotify.Post.ProductLog") {
        using ProductLogParam = KXVariableParam<IMeetingApplication*, const ReportUserInfo*>;
        if (auto* log = dynamic_cast<ProductLogParam*>(param)) {
            owner_->ReportProductLog(log->Get<0>(), log->Get<1>());
        }
    } else if (name == u"KXNotify.Show.ManualReport") {
        if (auto* meeting = dynamic_cast<MeetingParam*>(param)) {
            owner_->ReportManual(meeting->Get<0>());
        }
    } else if (name == u"KXNotify.Reconect.Meeting") {
        window.Post(kMsgReconnect, 0, 0);
    }
}

void KXApp::MetriqaAgentNotify::OnQueryConfigCenterServer(int nCode) {
    KX_TRACE("MetriqaAgentNotify::OnQueryConfigCenterServer nCode:%ds.\n", nCode);
    // The agent's answer is posted on the shell's own interface under the same notice name as the
    // request, carrying the code.
    const KXVariableParam<int> param(nCode);
    owner_->ownInterface_->PostNotification(u"KXNotify.Network.Test", &param);
}

}  // namespace meetingcore
