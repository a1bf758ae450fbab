/*
 * Holds what the console modules share: Initialize refuses a null notification centre, otherwise
 * stores it and the application root and activates the centre, while the kind, console and started
 * flag answer the interface's queries. Nothing here sets started_ to true; Stop only clears it.
 */
#pragma once

#include <atomic>

#include "kx/uiframework/IUIFrameWork.h"

namespace uiframework {

class Console;

// The operations every console module shares: its notification interface, the meeting core's
// root and the started flag.
template <class Interface>
class ModuleBase : public Interface {
public:
    ModuleBase(int kind, Console* console) : kind_(kind), console_(console) {}

    bool Initialize(void* /*parentWindow*/, KXNotificationCenter* notification,
                    meetingcore::IKXApplication* application) override {
        // A null centre fails before anything is stored, so notification_ and application_ keep
        // their null values.
        if (!notification) {
            return false;
        }
        notification_ = notification;
        application_ = application;
        notification_->Activate();
        return true;
    }
    void Stop() override { started_ = false; }
    int GetModuleType() const override { return kind_; }
    bool IsStarted() const override { return started_; }
    KXNotificationCenter* GetNotification() const override { return notification_; }

protected:
    const int kind_;
    Console* console_;
    KXNotificationCenter* notification_ = nullptr;
    meetingcore::IKXApplication* application_ = nullptr;
    // Atomic, so IsStarted can be read on one thread while another thread stops the module.
    std::atomic<bool> started_{false};
};

}  // namespace uiframework
