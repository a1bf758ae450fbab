/*
 * Forwards each module call to the owning center, passing this interface as the sender so that
 * posts and subscriptions can be checked against the interface's state.
 */
#include "app/ModuleNotificationInterface.h"

#include "app/KXAppNotificationCenter.h"

namespace meetingcore {

void ModuleNotificationInterface::UpdateModuleState(int state, uiframework::KXParam* param) {
    // With no owner set on the center the report is dropped; otherwise the owner gets this
    // interface's kind and id with the state.
    if (IModuleStateOwner* owner = center_->GetOwner()) {
        owner->UpdateModuleState(kind_, id_, state, param);
    }
}

void ModuleNotificationInterface::PostNotification(std::u16string_view name,
                                                   const uiframework::KXParam* param) {
    center_->PostNotification(this, name, param);
}

bool ModuleNotificationInterface::AddObserver(uiframework::IKXNotificationObserver* observer,
                                              std::u16string_view name) {
    return center_->AddObserver(this, observer, name);
}

void ModuleNotificationInterface::RemoveObserver(uiframework::IKXNotificationObserver* observer) {
    // The center removes the observer by the observer alone, whichever interface added it.
    center_->RemoveObserver(observer);
}

}  // namespace meetingcore
