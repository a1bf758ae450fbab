#pragma once

#include "av/LocalVideoDevice.h"

namespace meetingcore {

// The cameras of the application: the probe at start and the camera records.
class AppVideoDevice {
public:
    explicit AppVideoDevice(kx::IComponentFactory* factory) : local_(factory) {}

    // Whether a video capture component can be made (it is released again).
    kx::KXRESULT PreInit() { return local_.CreateVideoComponent(); }
    kx::KXRESULT Init(bool multiCamera) { return local_.Init(multiCamera); }
    void Release() { local_.Release(); }

    LocalVideoDevice& Local() { return local_; }

private:
    LocalVideoDevice local_;
};

}  // namespace meetingcore
