/*
 * Checks CCallInfoManager's keeping of calls, which are looked up by ID and by callee number, with
 * a separate ID list and a queue of IDs. AddOrUpdateCall inserts a call or replaces it under its
 * ID. RemoveCall drops a call only when the given CallInfo has RemoveFlag set. States 801, 802 and
 * 804 make a number busy; states 800 and 803 do not. Unknown IDs and numbers give false or null
 * rather than failing.
 */
#include "model/CCallInfoManager.h"

#include <gtest/gtest.h>

namespace meetingcore {
namespace {

using WBASELIB::WString;

// The default state 800 is one that does not make a number busy.
CallInfo MakeCall(uint32_t id, const char16_t* number, int32_t state = 800) {
    CallInfo call;
    call.CallID = id;
    call.CalleeNum = number;
    call.CallState = state;
    return call;
}

TEST(CCallInfoManagerTest, RemovingACallNotMarkedForRemovalChangesNothingButSucceeds) {
    CCallInfoManager calls;
    calls.AddOrUpdateCall(MakeCall(1, u"100"));
    // The ID list is filled separately from the calls. The marked removal below also empties it.
    calls.AddCallID(1);
    // Without RemoveFlag, RemoveCall still returns true but keeps the call and its number.
    EXPECT_TRUE(calls.RemoveCall(MakeCall(1, u"100")));
    EXPECT_NE(calls.FindCall(1), nullptr);
    EXPECT_TRUE(calls.HasNumber(u"100"));

    CallInfo marked = MakeCall(1, u"100");
    marked.RemoveFlag = 1;
    EXPECT_TRUE(calls.RemoveCall(marked));
    EXPECT_EQ(calls.FindCall(1), nullptr);
    EXPECT_FALSE(calls.HasNumber(u"100"));
    EXPECT_TRUE(calls.GetCallIDs().empty());
    EXPECT_FALSE(calls.HasCalls());
}

TEST(CCallInfoManagerTest, OnlyRingingConnectedOrHeldCallsMakeANumberBusy) {
    struct Case {
        int32_t state;
        bool busy;
    };
    for (Case c :
         {Case{800, false}, Case{801, true}, Case{802, true}, Case{803, false}, Case{804, true}}) {
        CCallInfoManager calls;
        calls.AddOrUpdateCall(MakeCall(1, u"555"));
        ASSERT_TRUE(calls.SetCallState(1, c.state));
        EXPECT_EQ(calls.IsNumberBusy(u"555"), c.busy) << c.state;
    }
}

TEST(CCallInfoManagerTest, AnUpdatedCallIsFoundUnderItsNewNumberOnlyAndLeavesNothingOnRemoval) {
    CCallInfoManager calls;
    calls.AddOrUpdateCall(MakeCall(1, u"100"));
    calls.AddOrUpdateCall(MakeCall(1, u"100", 801));
    // Changing the callee number for the same ID drops the old number from the number lookup.
    calls.AddOrUpdateCall(MakeCall(1, u"200", 801));
    EXPECT_FALSE(calls.HasNumber(u"100"));
    CallInfo out;
    ASSERT_TRUE(calls.CopyCallByNumber(u"200", out));
    EXPECT_EQ(out.CallState, 801);
    CallInfo marked = MakeCall(1, u"200");
    marked.RemoveFlag = 1;
    calls.RemoveCall(marked);
    EXPECT_FALSE(calls.HasNumber(u"200"));
    EXPECT_FALSE(calls.IsNumberBusy(u"200"));
}

TEST(CCallInfoManagerTest, LookupsOfUnknownCallsAnswerDefaults) {
    CCallInfoManager calls;
    // A call with ID 0 is stored nowhere that FindCall reaches.
    calls.AddOrUpdateCall(MakeCall(0, u"1"));
    EXPECT_EQ(calls.FindCall(0), nullptr);
    EXPECT_FALSE(calls.SetCallState(9, 801));
    EXPECT_FALSE(calls.SetCallFlag(9, 0));
    CallInfo in;
    in.CallID = 9;
    EXPECT_FALSE(calls.GetCall(in));
    EXPECT_EQ(calls.FindCallByNumber(u"none"), nullptr);

    calls.AddOrUpdateCall(MakeCall(2, u"2"));
    ASSERT_TRUE(calls.SetCallFlag(2, 0));
    in.CallID = 2;
    ASSERT_TRUE(calls.GetCall(in));
    EXPECT_EQ(in.Flag3, 0);
    calls.Clear();
    EXPECT_FALSE(calls.HasCalls());
    EXPECT_FALSE(calls.HasNumber(u"2"));
}

TEST(CCallInfoManagerTest, QueuePopsInAppendOrder) {
    CCallInfoManager calls;
    uint32_t id = 0;
    EXPECT_FALSE(calls.PopFromQueue(id));
    // IDs pop first in, first out, across separate appends: 3, 1, then 2.
    calls.AppendToQueue({3, 1});
    calls.AppendToQueue({2});
    std::vector<uint32_t> popped;
    while (calls.PopFromQueue(id))
        popped.push_back(id);
    EXPECT_EQ(popped, (std::vector<uint32_t>{3, 1, 2}));
}

}  // namespace
}  // namespace meetingcore
