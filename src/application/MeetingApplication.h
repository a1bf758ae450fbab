/*
 * Declares the owner of one meeting, which hands out its container, pump, pump handler, startup
 * object, room and components through the IMeetingApplication getters.
 */
#pragma once

#include <memory>

#include "core/IMeetingApplication.h"
#include "kx/IMsgPump.h"

namespace meetingcore {

class IAppComponent;
class IAppConfig;
class MeetingRoom;

// The owner of one meeting: its data container, its message pump and pump handler, and the
// components the meeting creates on demand.
class MeetingApplication final : public IMeetingApplication {
public:
    // The meeting never deletes either pointer; both must outlive it.
    MeetingApplication(AppComponent* app, AppConfig* appConfig);
    // Copying is deleted because the meeting holds its pump and components through raw pointers it
    // releases itself.
    MeetingApplication(const MeetingApplication&) = delete;
    MeetingApplication& operator=(const MeetingApplication&) = delete;
    ~MeetingApplication() override;

    // True at once when already initialised. A pump target of 0 takes the main meeting's.
    bool Init(intptr_t pumpTarget, MeetingApplication* mainMeeting);
    void Destroy();
    bool IsInitialized() const { return initialized_; }
    // 0 until Init succeeds.
    intptr_t GetPumpTarget() const { return pumpTarget_; }

    AppComponent* GetAppComponent() override { return app_; }
    AppConfig* GetAppConfig() override { return appConfig_; }
    bool StartComponents() override;
    void ReleaseComponents() override;
    PumpHandler* GetPumpHandler() override { return pumpHandler_.get(); }
    kx::IMeetingComponentA* GetComponentA() override;
    // Unlike GetComponentA this never creates anything; it stays null until StartComponents sets
    // it.
    kx::IMeetingComponentB* GetComponentB() override { return componentB_; }
    MeetingDataContainer* GetDataContainer() override { return container_.get(); }
    StartupMeeting* GetStartupMeeting() override { return startup_.get(); }
    void* GetObject(int type) override;
    IMeetingApplication* GetMainMeeting() override { return main_; }
    MeetingRoom* GetMeetingRoom() { return room_.get(); }
    IStartupMeetingAction* GetStartupAction() override;
    kx::IMsgPump* GetMsgPump() override { return pump_; }

private:
    void ReleasePump();

    AppComponent* app_;
    AppConfig* appConfig_;
    bool initialized_ = false;
    std::unique_ptr<MeetingDataContainer> container_;
    // Non-null marks a switched meeting. It decides the startup type and whether Destroy releases
    // the components.
    MeetingApplication* main_ = nullptr;
    std::unique_ptr<StartupMeeting> startup_;
    std::unique_ptr<MeetingRoom> room_;
    std::unique_ptr<PumpHandler> pumpHandler_;
    intptr_t pumpTarget_ = 0;
    // Created by the component owner's pump factory and returned to it by ReleasePump, not
    // deleted.
    kx::IMsgPump* pump_ = nullptr;
    kx::IMeetingComponentA* componentA_ = nullptr;
    kx::IMeetingComponentB* componentB_ = nullptr;
};

}  // namespace meetingcore
