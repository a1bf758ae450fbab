#pragma once

#include "core/NotifyList.h"

namespace meetingcore {

// Base of every object through which the user interface operates the meeting core. Its observer
// operations come first; each action's own operations follow.
template <class Notify>
class IAction {
public:
    using NotifyType = Notify;

    virtual ~IAction() = default;
    virtual void AddNotify(Notify* observer) = 0;
    virtual void RemoveNotify(Notify* observer) = 0;
    virtual void ClearNotify() = 0;
};

// The shared implementation of the three observer operations over a notify list.
template <class Interface>
class ActionBase : public Interface {
public:
    using Notify = typename Interface::NotifyType;

    void AddNotify(Notify* observer) override { notifyList_.Add(observer); }
    void RemoveNotify(Notify* observer) override { notifyList_.Remove(observer); }
    void ClearNotify() override { notifyList_.Clear(); }

protected:
    template <class... Args>
    void NotifyAll(Args&&... args) {
        notifyList_.Notify(std::forward<Args>(args)...);
    }

    NotifyList<Notify>& Observers() { return notifyList_; }

private:
    NotifyList<Notify> notifyList_;
};

}  // namespace meetingcore
