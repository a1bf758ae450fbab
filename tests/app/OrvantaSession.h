// The fixture of the tests that run the orvanta program against kxserver on loopback: the
// service from the demo deployment, people with folders of their own, and the steps most
// sessions share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClientProcess.h"
#include "Deployment.h"
#include "KxServer.h"
#include "support/Inbox.h"
#include "support/TempDir.h"

namespace orvantatest {

using testsupport::Clean;
using testsupport::ClientProcess;

class OrvantaProcessTest : public testing::Test {
protected:
    void SetUp() override {
        kxserver::Deployment deployment;
        std::string error;
        ASSERT_TRUE(kxserver::LoadDeploymentFile(ORVANTA_DEMO_DEPLOYMENT, deployment, error))
            << error;
        AdjustDeployment(deployment);
        kxserver::KxServerOptions options;
        options.port = 0;
        options.onRequest = [this](const char*, int id) {
            heard.Push(id);
            return true;
        };
        AdjustOptions(options);
        server = std::make_unique<kxserver::KxServer>(std::move(deployment), options);
        ASSERT_TRUE(server->Start(error)) << error;
    }
    void TearDown() override { server->Stop(); }
    // A test's changes to the demo deployment and the service's options before it starts.
    virtual void AdjustDeployment(kxserver::Deployment&) {}
    virtual void AdjustOptions(kxserver::KxServerOptions&) {}

    // Where clients reach the service: kxserver itself, or what a test puts in front of it.
    std::string Server() const {
        return "127.0.0.1:" + std::to_string(clientPort != 0 ? clientPort : server->Port());
    }
    uint16_t clientPort = 0;

    // A person of their own: their own documents folder.
    std::map<std::string, std::string> Person(const std::string& name,
                                              const std::string& password = "") {
        const auto folder = home.Path() / name;
        std::filesystem::create_directories(folder);
        return {{"HOME", home.Path().string()},
                {"XDG_DOCUMENTS_DIR", folder.string()},
                {"ORVANTA_PASSWORD", password},
                {"KX_TRACE_STDERR", ""}};
    }
    bool Start(ClientProcess& client, const std::string& name,
               const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment) {
        return client.Start(ORVANTA_PATH, arguments, environment, home.Path() / (name + ".err"));
    }

    // The device profile in the temp folder, replaced whole (written beside it and renamed
    // over it) as an editor would.
    std::filesystem::path WriteProfile(const std::string& json) {
        const auto profile = home.Path() / "devices.json";
        const auto temp = home.Path() / "devices.json.new";
        std::ofstream(temp) << json;
        std::filesystem::rename(temp, profile);
        return profile;
    }
    // A guest in room 1001 with the devices of WriteProfile's file.
    void JoinWithTheProfile(ClientProcess& client) {
        auto environment = Person("devices");
        environment["KX_DEVICE_PROFILE"] = (home.Path() / "devices.json").string();
        ASSERT_TRUE(Start(client, "devices",
                          {"--server", Server(), "--anonymous", "--name", "Dev", "--room", "1001"},
                          environment));
        ASSERT_TRUE(client.WaitFor("In the meeting.")) << client.Output() << client.Errors();
    }

    // demo1 and then demo2 join room 1001 and see each other there.
    void JoinTheDemoRoom(ClientProcess& one, ClientProcess& two) {
        ASSERT_TRUE(Start(one, "demo1", {"--server", Server(), "--user", "demo1", "--room", "1001"},
                          Person("demo1", "demo1-local")));
        ASSERT_TRUE(one.WaitFor("In the meeting.")) << one.Output() << one.Errors();
        ASSERT_TRUE(Start(two, "demo2", {"--server", Server(), "--user", "demo2", "--room", "1001"},
                          Person("demo2", "demo2-local")));
        ASSERT_TRUE(two.WaitFor("In the meeting.")) << two.Output() << two.Errors();
        ASSERT_TRUE(one.WaitFor("Demo Two (")) << one.Output();
        ASSERT_TRUE(two.WaitFor("Demo One (")) << two.Output();
    }

    // Each client quits; each ends with 0 and without a sanitizer report.
    static void QuitAndEndCleanly(std::initializer_list<ClientProcess*> clients) {
        for (ClientProcess* client : clients) {
            client->Send("/quit");
        }
        for (ClientProcess* client : clients) {
            EXPECT_EQ(client->Wait(), 0) << client->Errors() << "--- its last lines ---\n"
                                         << client->Output().substr(
                                                client->Output().size() -
                                                std::min<std::size_t>(client->Output().size(), 2000));
            EXPECT_TRUE(Clean(client->Errors())) << client->Errors();
        }
    }

    // The ids of the requests the server received next, up to and including the first `id`;
    // empty when none came.
    std::vector<int> HeardUntil(int id) {
        std::vector<int> ids;
        while (const std::optional<int> next = heard.Pop()) {
            ids.push_back(*next);
            if (*next == id) {
                return ids;
            }
        }
        return {};
    }

    testsupport::TempDir home;
    testsupport::Inbox<int> heard;  // the ids of the requests the server received, in order
    std::unique_ptr<kxserver::KxServer> server;
};

}  // namespace orvantatest
