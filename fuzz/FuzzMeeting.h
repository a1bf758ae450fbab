#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "core/AppConfig.h"
#include "startup/MeetingDataContainer.h"
#include "support/FakeSessions.h"
#include "support/OwnerPump.h"

namespace fuzzsupport {

// The framework's pumps, started once for the whole run.
inline testsupport::OwnerPump& Pumps() {
    static testsupport::OwnerPump* pumps = [] {
        auto* started = new testsupport::OwnerPump;
        if (!started->Start()) {
            __builtin_trap();
        }
        return started;
    }();
    return *pumps;
}

// One meeting's data container over a session manager that only keeps what it is sent.
class FuzzMeeting {
public:
    explicit FuzzMeeting(meetingcore::AppConfig* appConfig = nullptr) {
        app_.sessions = &sessions;
        app_.pumps = Pumps().Factory();
        container = std::make_unique<meetingcore::MeetingDataContainer>(&app_, appConfig);
        if (!container->Init(&Pumps().owner, nullptr)) {
            __builtin_trap();
        }
    }

    testsupport::FakeSessions sessions;
    std::unique_ptr<meetingcore::MeetingDataContainer> container;

private:
    testsupport::FakeApp app_;
};

}  // namespace fuzzsupport
