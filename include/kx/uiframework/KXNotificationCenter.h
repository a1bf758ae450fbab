#pragma once

#include <memory>
#include <string_view>
#include <tuple>

#include "base/WString.h"

// The UI framework's notification types: the bus between the user-interface modules and the
// shell. Each module holds its own KXNotificationCenter, which knows the module's kind and id.
namespace uiframework {

// Polymorphic, clonable notice parameter.
class KXParam {
public:
    virtual ~KXParam() = default;
    // The size of the whole object in bytes.
    virtual int Size() const = 0;
    // A new heap copy of the same dynamic type, owned by the caller.
    virtual KXParam* Clone() const = 0;
};

// One value of each listed type. Receivers recover the values with a checked dynamic_cast to
// the exact instantiation they expect; a failed cast means the notice is not for them.
template <class... T>
class KXVariableParam final : public KXParam {
public:
    explicit KXVariableParam(T... values) : values_(std::move(values)...) {}

    int Size() const override { return static_cast<int>(sizeof(*this)); }
    KXParam* Clone() const override { return new KXVariableParam(*this); }

    template <std::size_t I>
    auto& Get() {
        return std::get<I>(values_);
    }
    template <std::size_t I>
    const auto& Get() const {
        return std::get<I>(values_);
    }

private:
    std::tuple<T...> values_;
};

// One queued notice. While it is delivered, the notice and its parameter belong to the center.
struct KXNotice {
    int process = 0;  // kind of the posting interface (1 shell, 2 diagnosis, 3 front frame, ...)
    int id = 0;       // id of the posting interface
    WBASELIB::WString notify;
    int paramSize = 0;
    std::unique_ptr<KXParam> param;  // the center's own copy
    KXNotice* next = nullptr;        // link while the notice sits in the pool
};

class IKXNotificationObserver {
public:
    virtual ~IKXNotificationObserver() = default;
    // Called on the center's worker thread; the notice is valid only during the call.
    virtual void OnNotification(KXNotice* notice) = 0;
};

// A module's own view of the notification center.
class KXNotificationCenter {
public:
    virtual ~KXNotificationCenter() = default;
    virtual int GetModuleId() const = 0;
    virtual int GetModuleType() const = 0;
    // Atomically sets the active flag; answers its previous value.
    virtual bool Activate() = 0;
    virtual bool IsActive() const = 0;
    // Atomically clears the active flag; answers its previous value.
    virtual bool Deactivate() = 0;
    // Reports the module's state to the shell.
    virtual void UpdateModuleState(int state, KXParam* param) = 0;
    // Queues a notice; the caller keeps its parameter (the center clones it).
    virtual void PostNotification(std::u16string_view name, const KXParam* param) = 0;
    // Subscribes an observer to a name; an empty name subscribes it to every name that has
    // subscribers now. False only for a missing observer.
    virtual bool AddObserver(IKXNotificationObserver* observer, std::u16string_view name) = 0;
    virtual void RemoveObserver(IKXNotificationObserver* observer) = 0;
};

}  // namespace uiframework
