#pragma once

namespace uiframework {
class KXParam;
}

namespace meetingcore {

// Receives the state reports of the user-interface modules (the shell).
class IModuleStateOwner {
public:
    virtual ~IModuleStateOwner() = default;
    virtual void UpdateModuleState(int kind, int id, int state, uiframework::KXParam* param) = 0;
};

}  // namespace meetingcore
