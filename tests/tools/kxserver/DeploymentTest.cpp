/*
 * Checks how deployments are built and read: the built-in demo deployment, parsing JSON text with
 * its defaults, refusing malformed text with a reason, loading the bundled demo file, and the
 * error for a file that cannot be opened. Each test hands ParseDeployment or LoadDeploymentFile an
 * out Deployment and an error string, then inspects the result through FindRoom and FindAccount. A
 * refused parse must put its reason in the error string and leave the out Deployment as it was.
 */
#include "Deployment.h"

#include <gtest/gtest.h>

namespace kxserver {
namespace {

TEST(DeploymentTest, DemoServesOneAnonymousRoomAndNoAccounts) {
    const Deployment demo = DemoDeployment();
    EXPECT_TRUE(demo.accounts.empty());
    ASSERT_EQ(demo.rooms.size(), 1u);
    const RoomDef* room = demo.FindRoom(1001);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->name, "Demo room");
    EXPECT_TRUE(room->anonymous);
    EXPECT_TRUE(room->password.empty());
    EXPECT_FALSE(room->roles.empty());
}

TEST(DeploymentTest, ReadsAccountsAndRoomsWithDefaults) {
    Deployment d;
    std::string error;
    ASSERT_TRUE(ParseDeployment(R"({
      "accounts": [{"user": "u1", "password": "p1"}],
      "rooms": [{"id": 7, "name": "Seven", "password": "rp", "members": ["u1"], "locked": true,
                 "config": {"EnableChat": 0}, "supportKSP": true,
                 "roles": [{"code": "chairman", "permissions": {"Audio": 1, "Video": 0}}]}]
    })",
                                d, error))
        << error;
    // The account gives neither displayName nor role, so both come from defaults: the user name
    // becomes the display name and the role is attendee.
    const AccountDef* account = d.FindAccount("u1");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->displayName, "u1");
    EXPECT_EQ(account->role, "attendee");
    const RoomDef* room = d.FindRoom(7);
    ASSERT_TRUE(room);
    EXPECT_TRUE(room->locked);
    // The room omits anonymous, so it is false. Because of its members list, MayEnter admits u1
    // and refuses u2.
    EXPECT_FALSE(room->anonymous);
    EXPECT_EQ(room->supportKsp, 1);
    EXPECT_TRUE(room->MayEnter("u1"));
    EXPECT_FALSE(room->MayEnter("u2"));
    ASSERT_EQ(room->roles.size(), 1u);
    // Permissions stay in the order they had in the JSON object, as name and value pairs.
    EXPECT_EQ(room->roles[0].permissions,
              (std::vector<std::pair<std::string, int>>{{"Audio", 1}, {"Video", 0}}));
    // The only room is not anonymous, so AnyAnonymousRoom finds none.
    EXPECT_FALSE(d.AnyAnonymousRoom());
}

TEST(DeploymentTest, RefusesBadFilesWithAReasonAndKeepsTheOldDeployment) {
    struct Case {
        const char* json;
        const char* reason;  // a piece of the error text
    };
    // Each case breaks one rule. The reason is matched as a substring of the error text, so a
    // short piece such as "twice" or "id" is enough.
    const Case cases[] = {
        {"{", "JSON error"},
        {"[]", "JSON object"},
        {R"({"rooms": []})", "no rooms"},
        {R"({"rooms": [{"id": 0}]})", "id"},
        {R"({"rooms": [{"id": 1}, {"id": 1}]})", "twice"},
        {R"({"rooms": [{"id": "one"}]})", "id"},
        {R"({"rooms": [{"id": 1, "name": 5}]})", "name"},
        {R"({"accounts": [{"password": "x"}], "rooms": [{"id": 1}]})", "user name"},
        {R"({"rooms": [{"id": 1, "productFunctions": [{"enabled": true}]}]})", "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Starting from the demo deployment shows that a refused parse leaves room 1001 in place
        // rather than emptying the target.
        Deployment d = DemoDeployment();
        std::string error;
        EXPECT_FALSE(ParseDeployment(c.json, d, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(d.FindRoom(1001));
    }
}

TEST(DeploymentTest, BundledDemoFileHasTheTwoDemoAccounts) {
    Deployment d;
    std::string error;
    ASSERT_TRUE(LoadDeploymentFile(KXSERVER_DEMO_FILE, d, error)) << error;
    ASSERT_TRUE(d.FindAccount("demo1"));
    ASSERT_TRUE(d.FindAccount("demo2"));
    EXPECT_FALSE(d.FindAccount("demo1")->password.empty());
    const RoomDef* demo = d.FindRoom(1001);
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->name, "Demo room");
    EXPECT_TRUE(demo->anonymous);
}

TEST(DeploymentTest, MissingFileIsAnError) {
    Deployment d;
    std::string error;
    // A path that cannot be opened fails, and the error text contains "cannot open".
    EXPECT_FALSE(LoadDeploymentFile("/nonexistent/kxserver.json", d, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace kxserver
