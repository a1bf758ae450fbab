#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/IAction.h"

namespace {

using meetingcore::ActionBase;
using meetingcore::IAction;

class IDemoNotify {
public:
    virtual ~IDemoNotify() = default;
    virtual void OnEvent(int value) = 0;
};

class IDemoAction : public IAction<IDemoNotify> {
public:
    virtual void Fire(int value) = 0;
};

class DemoAction : public ActionBase<IDemoAction> {
public:
    void Fire(int value) override { NotifyAll(&IDemoNotify::OnEvent, value); }
    std::size_t Entries() { return Observers().EntryCount(); }
};

// Records calls into a shared log so the order across observers shows.
class Recorder : public IDemoNotify {
public:
    Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void OnEvent(int value) override {
        log_->push_back(name_ + ":" + std::to_string(value));
        if (onEvent) onEvent();
    }
    std::function<void()> onEvent;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

class NotifyListTest : public testing::Test {
protected:
    std::vector<std::string> log;
    Recorder a{"a", &log}, b{"b", &log}, c{"c", &log};
    DemoAction action;
};

TEST_F(NotifyListTest, AddingTwiceKeepsOneEntryAndReAddingReactivatesInPlace) {
    action.AddNotify(&a);
    action.AddNotify(&b);
    action.AddNotify(&a);
    EXPECT_EQ(action.Entries(), 2u);
    action.RemoveNotify(&a);
    action.AddNotify(&c);
    action.AddNotify(&a);  // back in its old position, before c
    action.Fire(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "c:1"}));
}

TEST_F(NotifyListTest, ARemovedObserverIsDroppedAtTheNextNotificationNotAtRemoval) {
    action.AddNotify(&a);
    action.AddNotify(&b);
    action.RemoveNotify(&a);
    EXPECT_EQ(action.Entries(), 2u);
    action.Fire(2);
    EXPECT_EQ(action.Entries(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"b:2"}));
    action.AddNotify(&a);  // purged: now appended after b
    action.Fire(3);
    EXPECT_EQ(log, (std::vector<std::string>{"b:2", "b:3", "a:3"}));
}

TEST_F(NotifyListTest, ClearAndNullObservers) {
    action.AddNotify(nullptr);
    EXPECT_EQ(action.Entries(), 0u);
    action.RemoveNotify(nullptr);
    action.AddNotify(&a);
    action.ClearNotify();
    action.Fire(4);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(action.Entries(), 0u);
}

TEST_F(NotifyListTest, ObserversMayCallBackIntoTheListDuringANotification) {
    action.AddNotify(&a);
    action.AddNotify(&b);
    // a removes b and adds c while being notified: the running notification already purged,
    // so b is still called this time; c joins from the next one.
    a.onEvent = [&] {
        action.RemoveNotify(&b);
        action.AddNotify(&c);
    };
    action.Fire(5);
    a.onEvent = nullptr;
    action.Fire(6);
    EXPECT_EQ(log, (std::vector<std::string>{"a:5", "b:5", "a:6", "c:6"}));
}

}  // namespace
