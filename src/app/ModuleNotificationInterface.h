#pragma once

#include <atomic>

#include "kx/uiframework/KXNotificationCenter.h"

namespace meetingcore {

class KXAppNotificationCenter;

// Kinds of the interfaces the shell creates.
enum ModuleKind : int {
    kModuleShell = 1,
    kModuleDiagnosis = 2,
    kModuleFrontFrame = 3,
    kModuleMeetingFrame = 4,
    kModuleExtension = 5,
};

// One module's interface to the notification center: it knows the module's kind and a
// process-wide id, and delivers nothing until it is activated.
class ModuleNotificationInterface final : public uiframework::KXNotificationCenter {
public:
    ModuleNotificationInterface(int id, int kind, KXAppNotificationCenter* center)
        : id_(id), kind_(kind), center_(center) {}
    // The interface's subscriptions stay in the center.
    ~ModuleNotificationInterface() override = default;

    int GetModuleId() const override { return id_; }
    int GetModuleType() const override { return kind_; }
    bool Activate() override { return active_.exchange(true); }
    bool IsActive() const override { return active_.load(); }
    bool Deactivate() override { return active_.exchange(false); }
    void UpdateModuleState(int state, uiframework::KXParam* param) override;
    void PostNotification(std::u16string_view name, const uiframework::KXParam* param) override;
    bool AddObserver(uiframework::IKXNotificationObserver* observer,
                     std::u16string_view name) override;
    void RemoveObserver(uiframework::IKXNotificationObserver* observer) override;

private:
    const int id_;
    std::atomic<bool> active_{false};
    const int kind_;
    KXAppNotificationCenter* const center_;
};

}  // namespace meetingcore
