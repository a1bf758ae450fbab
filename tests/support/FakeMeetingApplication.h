#pragma once

#include "core/IMeetingApplication.h"

namespace testsupport {

// A meeting that is only an address (optionally inside a main meeting) with the room objects and
// the pump a test gives it.
class FakeMeetingApplication : public meetingcore::IMeetingApplication {
public:
    explicit FakeMeetingApplication(IMeetingApplication* mainMeeting = nullptr)
        : main_(mainMeeting) {}
    meetingcore::AppComponent* GetAppComponent() override { return nullptr; }
    meetingcore::AppConfig* GetAppConfig() override { return nullptr; }
    // Nothing to start: the test gives the room objects itself.
    bool StartComponents() override { return true; }
    void ReleaseComponents() override {}
    meetingcore::PumpHandler* GetPumpHandler() override { return nullptr; }
    kx::IMeetingComponentA* GetComponentA() override { return nullptr; }
    kx::IMeetingComponentB* GetComponentB() override { return nullptr; }
    meetingcore::MeetingDataContainer* GetDataContainer() override { return nullptr; }
    meetingcore::StartupMeeting* GetStartupMeeting() override { return nullptr; }
    void* GetObject(int) override { return nullptr; }
    IMeetingApplication* GetMainMeeting() override { return main_; }

private:
    IMeetingApplication* main_;
};

}  // namespace testsupport
