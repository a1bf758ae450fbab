/*
 * Tests the room's role-permission action on a room whose local user, 100, is an attendee.
 * Attendees hold AudioCanBeBroadcasted and KickUser, and chairmen hold CreateWhiteboard.
 * Permission changes are delivered as 6632 (role) and 6635 (user) messages, and a log records the
 * notifications as "<kind> <who> <name> <index> <state>". In those lines, CreateWhiteboard is
 * index 30, SaveWhiteboard 33 and KickUser 67. Requests to change permissions are read back as
 * parsed commands.
 */
#include "room/MeetingRolePermission.h"

#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"
#include "PermissionLog.h"
#include "base/TextConv.h"
#include "protocol/MeetingServerMessages.h"
#include "model/PermissionNameTable.h"

namespace meetingcore {
namespace {

using testsupport::PermissionLog;
using testsupport::SentRequest;
using Lines = std::vector<std::string>;

class MeetingRolePermissionTest : public testsupport::MeetingOnFakeSessions {
protected:
    // Settings start from the built-in defaults, and a room makes the local user the attendee.
    MeetingRolePermissionTest() : MeetingOnFakeSessions({.appConfig = false, .room = true}) {}
    void SetUp() override {
        MeetingOnFakeSessions::SetUp();
        SetRoles({u"AudioCanBeBroadcasted", u"KickUser"}, {u"CreateWhiteboard"});
        action_ = room_->GetRolePermission();
        ASSERT_NE(action_, nullptr);
        action_->AddNotify(&log);
    }
    // Hands the room a 6632 message changing one permission of one role.
    void RoleChanged(const char16_t* role, const char16_t* name, int32_t state) {
        Deliver(6632, std::make_shared<RolePermissionChangedMsg>(role, name, state));
    }
    // Hands the room a 6635 message changing one user's exception for one permission.
    void UserChanged(uint32_t user, const char16_t* name, PermissionState state) {
        Deliver(6635, std::make_shared<UserPermissionChangedMsg>(user, name, state));
    }

    MeetingRoom::MeetingRolePermission* action_ = nullptr;
    PermissionLog log;
};

// A "local" line follows only when the role matches the local user's "attendee" exactly; after the
// grant, the local whiteboard rights read 0x2.
TEST_F(MeetingRolePermissionTest, ARoleChangeReachesTheLocalUserOnlyForItsOwnRole) {
    RoleChanged(u"attendee", u"CreateWhiteboard", 1);
    EXPECT_EQ(log.Take(),
              (Lines{"role attendee CreateWhiteboard 30 1", "local CreateWhiteboard 30 1"}));
    EXPECT_TRUE(Engine()->UserHasPermission(30, nullptr));
    EXPECT_EQ(room_->LocalWhiteboardRights(), 0x2u);

    RoleChanged(u"chairman", u"SaveWhiteboard", 1);
    RoleChanged(u"Attendee", u"SaveWhiteboard", 1);  // role codes compare exactly here
    EXPECT_EQ(log.Take(),
              (Lines{"role chairman SaveWhiteboard 33 1", "role Attendee SaveWhiteboard 33 1"}));

    // The local value is the user's whole answer: an exception still wins over the role.
    UserChanged(kLocalId, u"KickUser", PermissionDenied);
    // Drops the lines from setting the exception, so only the role change's lines are compared.
    log.Take();
    RoleChanged(u"attendee", u"KickUser", 1);
    EXPECT_EQ(log.Take(), (Lines{"role attendee KickUser 67 1", "local KickUser 67 0"}));
}

// A name absent from the table gets the index equal to the table's size when it first appears, and
// keeps it on the next change.
TEST_F(MeetingRolePermissionTest, APermissionNewToTheTableGetsTheNextIndex) {
    const int next = PermissionNameTable::Size();
    ASSERT_GE(next, PermissionNameTable::kBuiltInCount);
    RoleChanged(u"chairman", u"BrandNewPermission", 1);
    RoleChanged(u"chairman", u"BrandNewPermission", 0);
    const std::string index = std::to_string(next);
    EXPECT_EQ(log.Take(), (Lines{"role chairman BrandNewPermission " + index + " 1",
                                 "role chairman BrandNewPermission " + index + " 0"}));
}

// Denied (0) removes the local user's KickUser, and ByRole (2) falls back to the attendee grant. A
// change for another user, 201, only produces the user line.
TEST_F(MeetingRolePermissionTest, UserExceptionsOverrideTheRoleAndAreReported) {
    UserChanged(kLocalId, u"KickUser", PermissionDenied);
    EXPECT_EQ(log.Take(), (Lines{"local KickUser 67 0", "user 100 KickUser 67 0"}));
    EXPECT_FALSE(Engine()->UserHasPermission(67, nullptr));
    UserChanged(kLocalId, u"KickUser", PermissionByRole);
    EXPECT_EQ(log.Take(), (Lines{"local KickUser 67 2", "user 100 KickUser 67 2"}));
    EXPECT_TRUE(Engine()->UserHasPermission(67, nullptr));

    UserChanged(201, u"KickUser", PermissionGranted);
    EXPECT_EQ(log.Take(), Lines{"user 201 KickUser 67 1"});
}

// None of the first four calls sends anything: they have an empty role, empty role lists, no
// permissions or index 0. The next calls send six requests. The user id 0 goes out as the local id
// 100, indices 30, 31 and 33 are written as their names, and grant 7 is written as 0.
TEST_F(MeetingRolePermissionTest, ChangesAManagerMakesGoOutAsRequests) {
    action_->SetRolePermissionByName(u"KickUser", 1, u"");
    action_->SetRolePermissions({{30, 1}}, {});
    action_->SetRolePermissionsByName({}, {}, {u"attendee"});
    action_->SetRolePermission({0, 1}, u"attendee");  // index 0 names nothing
    EXPECT_TRUE(Sent().empty());

    action_->SetRolePermissionByName(u"KickUser", 1, u"attendee");
    action_->SetRolePermissions({{30, 1}, {31, 0}}, {u"attendee", u"chairman"});
    action_->SetRoleGroupPermissions({{{u"attendee"}, {{33, 7}}}, {{u"chairman"}, {{30, 1}}}});
    action_->SetUserPermission({67, 0}, 0);
    action_->SetUserPermissionByName(u"Chat", 1, 201);
    std::vector<SentRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].id, 6532);
    EXPECT_EQ(sent[0].Field("RoleCode"), "attendee");
    EXPECT_EQ(sent[0].Field("KickUser"), "1");
    EXPECT_EQ(sent[1].Count("RoleCode"), 2);
    EXPECT_EQ(sent[1].Field("CreateWhiteboard"), "1");
    EXPECT_EQ(sent[1].Field("MarkWhiteboard"), "0");
    EXPECT_EQ(sent[2].Field("SaveWhiteboard"), "0");  // any grant but 1 denies
    EXPECT_EQ(sent[3].Field("RoleCode"), "chairman");
    EXPECT_EQ(sent[4].id, 6535);
    EXPECT_EQ(sent[4].Field("UserID"), "100");
    EXPECT_EQ(sent[4].Field("KickUser"), "0");
    EXPECT_EQ(sent[5].Field("UserID"), "201");
    EXPECT_EQ(sent[5].Field("Chat"), "1");
}

// For the attendee, index 2 is granted and 30 is not; asking about an unknown role answers false.
TEST_F(MeetingRolePermissionTest, RoleQueriesAskTheEngine) {
    std::vector<int> results;
    const WString attendee = u"attendee";
    EXPECT_TRUE(action_->CheckRolePermissions({2, 30}, results, &attendee));
    EXPECT_EQ(results, (std::vector<int>{1, 0}));
    EXPECT_TRUE(action_->RoleHasPermission(30, u"chairman"));
    EXPECT_FALSE(action_->RoleHasPermission(30, u"nobody"));
}

}  // namespace
}  // namespace meetingcore
