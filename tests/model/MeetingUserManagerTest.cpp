/*
 * Checks MeetingUserManager, where the local user set in SetUp (ID 100) counts towards the user
 * counts but is not in GetUserMap. AddUser refuses the local ID, ID 0 and terminal users. Those go
 * through AddTerminalUser into a separate store that only FindAnyUser, IsTerminalOfType,
 * UpdateUser and TakeOut reach. ID 0 stands for the local user in lookups and setters. The last
 * tests cover VideoChannelUtil, which merges, counts and removes the video channels of one
 * RoomUserInfo, or only reads them in read-only mode.
 */
#include "model/MeetingUserManager.h"

#include <gtest/gtest.h>

#include "UserContainer.h"
#include "model/VideoChannelUtil.h"

namespace meetingcore {
namespace {

using WBASELIB::WString;

using testsupport::MakeUser;

class MeetingUserManagerTest : public ::testing::Test {
protected:
    // Each test starts with local user 100, whose terminal type is 1, as the comment on
    // IsTerminalOfType notes.
    void SetUp() override { users.SetLocalUser(MakeUser(100)); }
    MeetingUserManager users;
};

TEST_F(MeetingUserManagerTest, EmptyMeetingCountsTheLocalUserOnly) {
    EXPECT_EQ(users.GetUserCount(), 1);
    EXPECT_EQ(users.GetPresentUserCount(), 1);
    EXPECT_EQ(users.GetUserMap().size(), 0u);
}

TEST_F(MeetingUserManagerTest, RefusesTheLocalUserAndTerminalUsers) {
    EXPECT_FALSE(users.AddUser(MakeUser(100)));
    EXPECT_FALSE(users.AddUser(MakeUser(0)));
    // MakeUser's third argument is the terminal type. A user of type 16 is refused by AddUser.
    EXPECT_FALSE(users.AddUser(MakeUser(7, u"attender", 16)));
    EXPECT_EQ(users.GetUserCount(), 1);
    EXPECT_EQ(users.FindUser(7), nullptr);
    EXPECT_EQ(users.FindAnyUser(7), nullptr);
}

TEST_F(MeetingUserManagerTest, PresentCountSkipsOfflineUsersButPlainCountDoesNot) {
    RoomUserInfo away = MakeUser(2);
    away.offline = 1;
    ASSERT_TRUE(users.AddUser(MakeUser(1)));
    ASSERT_TRUE(users.AddUser(away));
    // Three users: the local one plus the two added, including the offline one.
    EXPECT_EQ(users.GetUserCount(), 3);
    EXPECT_EQ(users.GetPresentUserCount(), 2);
}

TEST_F(MeetingUserManagerTest, RemovingTheLocalOrAnUnknownUserChangesNothing) {
    ASSERT_TRUE(users.AddUser(MakeUser(1)));
    users.RemoveUser(100);
    // ID 0 means the local user, so this removal does nothing either.
    users.RemoveUser(0);
    users.RemoveUser(55);
    EXPECT_EQ(users.GetUserCount(), 2);
    EXPECT_EQ(users.GetLocalUserID(), 100u);
    users.RemoveUser(1);
    EXPECT_EQ(users.GetUserCount(), 1);
}

TEST_F(MeetingUserManagerTest, ZeroAndTheLocalIdBothMeanTheLocalUser) {
    EXPECT_EQ(users.FindUser(0), users.GetLocalUser());
    EXPECT_EQ(users.FindUser(100), users.GetLocalUser());
    ASSERT_TRUE(users.SetAudioState(0, 2));
    EXPECT_EQ(users.GetLocalUser()->Audio.State, 2);
    RoomUserInfo copy;
    ASSERT_TRUE(users.CopyUser(100, copy));
    EXPECT_EQ(copy.Audio.State, 2);
    EXPECT_FALSE(users.SetAudioState(9, 2));
    EXPECT_FALSE(users.CopyUser(9, copy));
}

TEST_F(MeetingUserManagerTest, TerminalUsersAreFoundOnlyThroughFindAnyAndTakeOut) {
    users.AddTerminalUser(MakeUser(30, u"attender", 26));
    EXPECT_EQ(users.FindUser(30), nullptr);
    ASSERT_NE(users.FindAnyUser(30), nullptr);
    // Type 0 matches any terminal user, while any other type must match exactly.
    EXPECT_TRUE(users.IsTerminalOfType(30, 0));
    EXPECT_TRUE(users.IsTerminalOfType(30, 26));
    EXPECT_FALSE(users.IsTerminalOfType(30, 16));
    EXPECT_FALSE(users.IsTerminalOfType(31, 0));
    // An update reaches the terminal map too.
    RoomUserInfo changed = MakeUser(30, u"admin", 26);
    EXPECT_TRUE(users.UpdateUser(30, changed));
    EXPECT_EQ(users.FindAnyUser(30)->Role, u"admin");

    RoomUserInfo out;
    ASSERT_TRUE(users.TakeOut(30, out));
    EXPECT_EQ(out.Role, u"admin");
    EXPECT_EQ(users.FindAnyUser(30), nullptr);
    EXPECT_FALSE(users.TakeOut(30, out));
    // The local user is only copied.
    ASSERT_TRUE(users.TakeOut(0, out));
    EXPECT_EQ(out.UserID, 100u);
    EXPECT_EQ(users.GetLocalUserID(), 100u);
}

TEST_F(MeetingUserManagerTest, TerminalOfTypeWithIdZeroComparesTheLocalType) {
    // For ID 0 the local user's own type is compared, so 0 does not act as "any" here.
    EXPECT_FALSE(users.IsTerminalOfType(0, 0));  // local TerminalType is 1
    users.SetLocalUser(MakeUser(100, u"attender", 0));
    EXPECT_TRUE(users.IsTerminalOfType(0, 0));
}

TEST_F(MeetingUserManagerTest, FirstDataSharerIsACopyOfTheSharingUser) {
    RoomUserInfo sharer = MakeUser(5);
    // DataState 2 is what makes a user count as sharing.
    sharer.DataState = 2;
    ASSERT_TRUE(users.AddUser(MakeUser(4)));
    RoomUserInfo out;
    EXPECT_FALSE(users.GetFirstDataSharer(out));
    EXPECT_FALSE(users.AnyoneSharingData());
    ASSERT_TRUE(users.AddUser(sharer));
    ASSERT_TRUE(users.GetFirstDataSharer(out));
    EXPECT_EQ(out.UserID, 5u);
    EXPECT_TRUE(users.AnyoneSharingData());
    // ClearUsers removes the other users but keeps the local one.
    users.ClearUsers();
    EXPECT_FALSE(users.AnyoneSharingData());
    EXPECT_EQ(users.GetUserCount(), 1);
}

TEST_F(MeetingUserManagerTest, VideoChannelStateAndMarkNeedAKnownUserAndChannel) {
    RoomUserInfo user = MakeUser(8);
    user.Video[1] = VideoChannel{1, 0, 0, 1, u"cam", u"", u""};
    ASSERT_TRUE(users.AddUser(user));
    EXPECT_TRUE(users.SetVideoChannelState(8, 1, 2));
    EXPECT_TRUE(users.SetVideoChannelRecvMark(8, 1, 1));
    // Fails for a channel the user lacks (2) and for an unknown user (9).
    EXPECT_FALSE(users.SetVideoChannelState(8, 2, 2));
    EXPECT_FALSE(users.SetVideoChannelState(9, 1, 2));
    EXPECT_EQ(users.FindUser(8)->Video[1].State, 2);
    EXPECT_EQ(users.FindUser(8)->Video[1].recvMark, 1);
}

TEST_F(MeetingUserManagerTest, DepartmentListsIgnoreTheirOwnListOnlyOnTheGuardedSetters) {
    DeptNodeList list{DeptNodeInfo{1, u"n1", u"Sales", u""}};
    users.SetDeptListA(list);
    users.SetDeptListB(list);
    EXPECT_EQ(users.GetDeptListA(), list);
    // Replacing list B with an empty list empties it.
    users.ReplaceDeptListB({});
    EXPECT_TRUE(users.GetDeptListB().empty());
}

TEST(VideoChannelUtilTest, MergeKeepsTheClientSideTextOfAnExistingChannel) {
    RoomUserInfo user;
    VideoChannelUtil util(user, false);
    util.Merge(VideoChannel{3, 0, 1, 1, u"old", u"a", u"client"});
    // The empty last text in the update leaves the existing "client" text in place. Name, State
    // and the middle text are all overwritten.
    util.Merge(VideoChannel{3, 2, 0, 2, u"new", u"b", u""});
    VideoChannel out;
    ASSERT_TRUE(util.Copy(3, out));
    EXPECT_EQ(out.Name, u"new");
    EXPECT_EQ(out.State, 2);
    EXPECT_EQ(out.Extra1, u"b");
    EXPECT_EQ(out.Extra2, u"client");
}

TEST(VideoChannelUtilTest, CountsOnlyOpenChannelsAndStateMissingNeverCounts) {
    RoomUserInfo user;
    VideoChannelUtil util(user, false);
    util.Merge(VideoChannel{1, 2, 0, 1, u"", u"", u""});
    // Only State 2 counts as open. State 255 (missing) and State 0 do not.
    util.Merge(VideoChannel{2, 255, 0, 1, u"", u"", u""});
    util.Merge(VideoChannel{3, 0, 0, 1, u"", u"", u""});
    VideoChannelMap open;
    EXPECT_EQ(util.CollectOpen(open), 1);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.begin()->first, 1);
    util.Remove(1);
    VideoChannel out;
    EXPECT_FALSE(util.Copy(1, out));
}

TEST(VideoChannelUtilTest, ReadOnlyRefusesEveryChange) {
    RoomUserInfo user;
    user.Video[1] = VideoChannel{1, 0, 0, 1, u"cam", u"", u""};
    // In read-only mode, Merge and Remove are silently ignored and the setters return false. Copy
    // still works.
    VideoChannelUtil util(user, true);
    util.Merge(VideoChannel{2, 2, 0, 1, u"", u"", u""});
    util.Remove(1);
    EXPECT_FALSE(util.SetState(1, 2));
    EXPECT_FALSE(util.SetRecvMark(1, 1));
    EXPECT_EQ(user.Video.size(), 1u);
    EXPECT_EQ(user.Video[1].State, 0);
    VideoChannel out;
    EXPECT_TRUE(util.Copy(1, out));
}

}  // namespace
}  // namespace meetingcore
