#pragma once

#include <memory>

#include "kx/uiframework/KXNotificationCenter.h"

namespace meetingcore {

// A module's state report on its way to the main thread (message 3024); owned by the receiver.
struct ModuleStateRecord {
    int module = 0;  // the module's kind
    int id = 0;      // its notification interface's id
    int state = 0;
    int paramSize = 0;
    std::unique_ptr<uiframework::KXParam> param;  // a clone of the module's parameter
};

}  // namespace meetingcore
