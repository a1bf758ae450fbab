/*
 * Checks RolePermissionEngine: permission indices come from PermissionNameTable, roles grant names
 * from the role list given to SetRoleData, per-user exceptions override the role, and some live
 * states of a user lend extra built-in roles. The fixture makes user 100, role attender, the local
 * user, so a null user or id 0 asks about that user; attender grants only AudioCanBeBroadcasted.
 * Role lookups ignore case. Queries for unknown roles, users or indices, or made before a
 * container and roles exist, answer false.
 */
#include "model/RolePermissionEngine.h"

#include <gtest/gtest.h>

#include "UserContainer.h"
#include "model/PermissionNameTable.h"

namespace meetingcore {
namespace {

using WBASELIB::WString;

using testsupport::MakeUser;

// These are the indices of these names in the built-in permission table, which lookups by number
// go through; a later test confirms kKickUser against IndexOf.
constexpr int kAudioCanBeBroadcasted = 2;
constexpr int kVideoCanBeBroadcasted = 12;
constexpr int kCreateWhiteboard = 30;
constexpr int kKickUser = 67;

class RolePermissionEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Init(&container));
        container.users.SetLocalUser(MakeUser(100, u"attender"));
        auto roles = std::make_shared<RoleList>(RoleList{
            {u"attender", {u"AudioCanBeBroadcasted"}},
            {u"chairman", {u"KickUser", u"AudioCanBeBroadcasted", u"VideoCanBeBroadcasted"}},
            {u"old_presenter", {u"CreateWhiteboard"}},
            {u"Presenter", {u"MarkWhiteboard"}},
            {u"data_sharer", {u"SaveWhiteboard"}},
            {u"admin", {u"LockMeeting"}},
            {u"super", {u"CloseMeeting"}},
            {u"guest", {}},
        });
        // An empty permission map is passed, so grants here come only from the role list.
        engine.SetRoleData(roles, std::make_shared<RolePermissionMap>());
    }

    testsupport::UserContainer container;
    RolePermissionEngine engine;
};

TEST_F(RolePermissionEngineTest, LiveStatesLendTheBuiltInRoles) {
    struct Case {
        const char* what;
        void (*set)(RoomUserInfo&);
        int index;
    };
    // Each case starts from an attender without the permission and flips one state. DataState 2
    // lends both old_presenter and Presenter, whose role code differs in case from the lowercase
    // ones. DataSharerState 2 grants index 33, ManagerState 2 grants index 72, and SuperManager 1
    // grants index 69.
    const Case cases[] = {
        {"sharing data lends old_presenter", [](RoomUserInfo& u) { u.DataState = 2; },
         kCreateWhiteboard},
        {"sharing data lends Presenter (any case)", [](RoomUserInfo& u) { u.DataState = 2; }, 31},
        {"data-sharer right", [](RoomUserInfo& u) { u.DataSharerState = 2; }, 33},
        {"manager state", [](RoomUserInfo& u) { u.ManagerState = 2; }, 72},
        {"super manager", [](RoomUserInfo& u) { u.SuperManager = 1; }, 69},
    };
    for (const Case& c : cases) {
        RoomUserInfo user = MakeUser(5, u"attender");
        EXPECT_FALSE(engine.UserHasPermission(c.index, &user)) << c.what;
        c.set(user);
        EXPECT_TRUE(engine.UserHasPermission(c.index, &user)) << c.what;
    }
}

TEST_F(RolePermissionEngineTest, AnExceptionOverridesTheRoleUntilRemoved) {
    RoomUserInfo chair = MakeUser(7, u"chairman");
    ASSERT_TRUE(container.users.AddUser(chair));
    EXPECT_TRUE(engine.UserHasPermission(kKickUser, 7u));
    // A denying exception wins over the chairman role, and setting PermissionByRole afterwards
    // hands the decision back to the role.
    engine.SetUserException(7, u"KickUser", PermissionDenied);
    EXPECT_FALSE(engine.UserHasPermission(kKickUser, 7u));
    engine.SetUserException(7, u"KickUser", PermissionByRole);
    EXPECT_TRUE(engine.UserHasPermission(kKickUser, 7u));
    // A granting exception works for the local user, found by id 0.
    EXPECT_FALSE(engine.UserHasPermission(kKickUser, 0u));
    // ApplyExceptions takes a map from user id to name and value; granting KickUser to 100 reaches
    // the query made with id 0.
    engine.ApplyExceptions({{100, {{u"KickUser", PermissionGranted}}}});
    EXPECT_TRUE(engine.UserHasPermission(kKickUser, 0u));
    engine.ClearExceptions();
    // After ClearExceptions the local attender falls back to its role, here asked for with a null
    // user.
    EXPECT_FALSE(engine.UserHasPermission(kKickUser, nullptr));
}

TEST_F(RolePermissionEngineTest, BatchCheckTakesExceptionsFirstThenTheOwnRoleOnly) {
    const std::vector<int> indices{kAudioCanBeBroadcasted, kVideoCanBeBroadcasted};
    // A 2 in results marks an entry to decide, and each decided entry becomes 1 or 0. Attender
    // therefore yields 1 for AudioCanBeBroadcasted and 0 for VideoCanBeBroadcasted.
    std::vector<int> results{2, 2};
    ASSERT_TRUE(engine.CheckUserPermissions(results, indices, nullptr));
    EXPECT_EQ(results, (std::vector<int>{1, 0}));

    engine.SetUserException(100, u"VideoCanBeBroadcasted", PermissionGranted);
    results = {2, 2};
    // The exception for user 100 is checked before the role and turns the second entry to 1.
    ASSERT_TRUE(engine.CheckUserPermissions(results, indices, 0u));
    EXPECT_EQ(results, (std::vector<int>{1, 1}));

    // An entry the caller did not ask to decide stays as it was.
    results = {0, 2};
    ASSERT_TRUE(engine.CheckUserPermissions(results, indices, nullptr));
    EXPECT_EQ(results, (std::vector<int>{0, 1}));

    // The built-in roles are not consulted in a batch check.
    RoomUserInfo sharer = MakeUser(9, u"attender");
    sharer.DataState = 2;
    results = {2};
    ASSERT_TRUE(engine.CheckUserPermissions(results, {kCreateWhiteboard}, &sharer));
    EXPECT_EQ(results, std::vector<int>{0});

    // An id not found among the users fails the whole batch.
    EXPECT_FALSE(engine.CheckUserPermissions(results, indices, 4242u));
}

TEST_F(RolePermissionEngineTest, RoleChecksAnswerFalseForUnknownRolesAndIndices) {
    std::vector<int> results;
    const WString chairman = u"chairman";
    // results starts empty and comes back with one entry per index. KickUser is granted; 1 is not
    // among chairman's grants, and 0 and 500 are outside the table, so those three are 0.
    ASSERT_TRUE(engine.CheckRolePermissions(results, {kKickUser, 1, 0, 500}, &chairman));
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0, 0}));
    ASSERT_TRUE(
        engine.CheckRolePermissions(results, {kAudioCanBeBroadcasted}, nullptr));  // local role
    EXPECT_EQ(results, std::vector<int>{1});
    const WString nobody = u"nobody";
    // An unknown role or an empty index list fails the call.
    EXPECT_FALSE(engine.CheckRolePermissions(results, {1}, &nobody));
    EXPECT_FALSE(engine.CheckRolePermissions(results, {}, &chairman));
    EXPECT_TRUE(engine.RoleHasPermission(kKickUser, u"CHAIRMAN"));
    EXPECT_FALSE(engine.RoleHasPermission(kKickUser, u"nobody"));
    // Index 0, which IndexOf gives for the empty name, -1, and Size(), one past the last entry,
    // are all rejected.
    for (int index : {0, -1, PermissionNameTable::Size()}) {
        EXPECT_FALSE(engine.RoleHasPermission(index, u"chairman")) << index;
        EXPECT_FALSE(engine.UserHasPermission(index, nullptr)) << index;
        EXPECT_FALSE(engine.GetPermissionName(index).has_value()) << index;
    }
    // 91 is the last built-in index, since the first appended name takes 92.
    EXPECT_EQ(engine.GetPermissionName(91).value_or(u""), u"ConfigEnableAssistUser");
}

TEST_F(RolePermissionEngineTest, RolesAreSplitIntoManagerAndOrdinaryIgnoringCase) {
    std::vector<WString> managers, ordinary;
    // Both lists keep the role list's order, and data_sharer appears in neither of them.
    for (const RoleInfo& r : engine.GetManagerRoles())
        managers.push_back(r.RoleCode);
    for (const RoleInfo& r : engine.GetOrdinaryRoles())
        ordinary.push_back(r.RoleCode);
    EXPECT_EQ(managers, (std::vector<WString>{u"chairman", u"old_presenter", u"Presenter", u"admin",
                                              u"super"}));
    EXPECT_EQ(ordinary, (std::vector<WString>{u"attender", u"guest"}));

    // A resent role list replaces what was cached for the previous one.
    engine.SetRoleData(std::make_shared<RoleList>(RoleList{{u"admin", {}}}),
                       std::make_shared<RolePermissionMap>());
    // The only role left, admin, counts as a manager role.
    EXPECT_EQ(engine.GetManagerRoles().size(), 1u);
    EXPECT_TRUE(engine.GetOrdinaryRoles().empty());
}

TEST_F(RolePermissionEngineTest, RolePermissionChangesApplyToKnownRolesOnly) {
    // SetRolePermission adds or removes one name for a role already in the list; granting to
    // ghost, which is not in the list, creates nothing.
    engine.SetRolePermission(u"guest", u"KickUser", true);
    EXPECT_TRUE(engine.RoleHasPermission(kKickUser, u"guest"));
    engine.SetRolePermission(u"guest", u"KickUser", false);
    EXPECT_FALSE(engine.RoleHasPermission(kKickUser, u"guest"));
    engine.SetRolePermission(u"ghost", u"KickUser", true);
    EXPECT_FALSE(engine.RoleHasPermission(kKickUser, u"ghost"));
}

TEST_F(RolePermissionEngineTest, UnknownNamesAreAppendedAndInitRebuildsTheTable) {
    EXPECT_EQ(PermissionNameTable::IndexOf(u"KickUser"), kKickUser);
    // A name not in the table is appended and keeps its index on later lookups; a role can then be
    // granted it by name.
    EXPECT_EQ(PermissionNameTable::IndexOf(u"BrandNew"), 92);
    EXPECT_EQ(PermissionNameTable::IndexOf(u"Another"), 93);
    EXPECT_EQ(PermissionNameTable::IndexOf(u"BrandNew"), 92);
    engine.SetRolePermission(u"guest", u"BrandNew", true);
    EXPECT_TRUE(engine.RoleHasPermission(92, u"guest"));

    RolePermissionEngine fresh;
    // Init of any engine rebuilds the shared table and drops appended names, so Size returns to
    // the built-in count.
    ASSERT_TRUE(fresh.Init(&container));
    EXPECT_EQ(PermissionNameTable::Size(), PermissionNameTable::kBuiltInCount);
    EXPECT_EQ(PermissionNameTable::IndexOf(u""), 0);
}

TEST(RolePermissionEngineBareTest, WithoutContainerOrRolesEveryQueryIsFalse) {
    RolePermissionEngine engine;
    // Init fails without a container and leaves the engine uninitialized, and every query then
    // answers false.
    EXPECT_FALSE(engine.Init(nullptr));
    EXPECT_FALSE(engine.IsInitialized());
    RoomUserInfo user = MakeUser(1, u"chairman");
    EXPECT_FALSE(engine.UserHasPermission(kKickUser, &user));
    EXPECT_FALSE(engine.GetPermissionName(kKickUser).has_value());
    std::vector<int> results{2};
    const WString chairman = u"chairman";
    EXPECT_FALSE(engine.CheckRolePermissions(results, {kKickUser}, &chairman));

    testsupport::UserContainer container;
    ASSERT_TRUE(engine.Init(&container));
    EXPECT_FALSE(engine.UserHasPermission(kKickUser, &user));  // no roles yet
}

}  // namespace
}  // namespace meetingcore
