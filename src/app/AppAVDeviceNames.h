#pragma once

#include <vector>

#include "application/AppComponent.h"
#include "diag/IAVDeviceNames.h"

namespace meetingcore {

// The device names of the host description, from the application component's AV device once
// it exists; empty lists before.
class AppAVDeviceNames final : public IAVDeviceNames {
public:
    void SetComponent(AppComponent* component) { component_ = component; }

    std::vector<WBASELIB::WString> GetCameraNames() const override {
        return Device() ? Device()->GetCameraNames() : std::vector<WBASELIB::WString>();
    }
    std::vector<WBASELIB::WString> GetCaptureDeviceNames() const override {
        return Device() ? Device()->GetCaptureDeviceNames() : std::vector<WBASELIB::WString>();
    }
    std::vector<WBASELIB::WString> GetPlayDeviceNames() const override {
        return Device() ? Device()->GetPlayDeviceNames() : std::vector<WBASELIB::WString>();
    }

private:
    const IAVDeviceNames* Device() const {
        return component_ ? component_->GetAVDevice() : nullptr;
    }

    AppComponent* component_ = nullptr;
};

}  // namespace meetingcore
