// A shared screen through kxserver's screen-sharing relay: a stand-alone VNC host and a
// stand-alone VNC view, each with the relay's address, application id and credential taken
// from its own meeting login (the login answer's VNCServer).
#include <gtest/gtest.h>

#include <string>

#include "KxServerFixture.h"
#include "MediaParticipant.h"
#include "ScreenCapture.h"
#include "VncHost.h"
#include "VncTestSupport.h"
#include "VncView.h"

namespace kxserver::test {
namespace {

using namespace kx;
using namespace std::chrono_literals;

constexpr int kRoom = 1001;

class ScreenOverKxServerTest : public KxServerFixture {
protected:
    const char* DeploymentText() const override {
        // With audio and video: the login answer names the media relay as well.
        return R"({"rooms": [{"id": 1001, "name": "Screen room", "anonymous": true,
                              "config": {"EnableAudio": 1, "EnableVideo": 1}}]})";
    }

    // An anonymous member of the room and what its login answer says of a relay.
    struct Login {
        Member member;
        VncConnection screen;  // the screen-sharing relay
        std::string mediaCredential;
    };
    Login Enter(const std::string& name) {
        Login login;
        login.member = Knock(name, nullptr, kRoom);
        auto answer = login.member.meeting->WaitFor(6601);
        EXPECT_TRUE(answer && Int(*answer, "Result") == 0);
        if (!answer)
            return login;
        if (const TiXmlElement* vnc = answer->FirstChildElement("VNCServer"))
            login.screen = vnctest::Connection(
                Text(*vnc, "Addr"), static_cast<uint16_t>(Int(*vnc, "AppID")), kRoom,
                static_cast<uint32_t>(login.member.userId), 0, Text(*vnc, "Guid"));
        if (const TiXmlElement* av = answer->FirstChildElement("AVServer"))
            login.mediaCredential = Text(*av, "Guid");
        IdsUntil(*login.member.meeting, 6641);
        login.member.meeting->Send("<cmd id=\"6517\" />");
        return login;
    }

    // What the components call outlives them.
    vnctest::Events hostEvents_;
    vnctest::Events viewEvents_;
    vnctest::PictureLog sent_;
    vnctest::PictureLog shown_;
};

TEST_F(ScreenOverKxServerTest, AViewShowsTheHostsScreenThroughTheRelay) {
    const Login sharer = Enter("sharer");
    const Login watcher = Enter("watcher");
    ASSERT_NE(sharer.screen.appId, 0) << "no VNCServer in the login answer";

    auto host = KXPtr<framework::VncHost>::Attach(new framework::VncHost([](const VncHostParam&) {
        return std::make_unique<framework::GeneratedDesktop>(640, 360);
    }));
    ASSERT_EQ(host->Initialize("", &hostEvents_, nullptr, nullptr), 0);
    host->SetPictureCallback(&sent_, &vnctest::PictureLog::Take);
    ASSERT_EQ(host->StartStandalone(sharer.screen, {}), 0);

    auto view = KXPtr<framework::VncView>::Attach(new framework::VncView());
    ASSERT_EQ(view->Initialize(&viewEvents_), 0);
    view->SetPictureCallback(&shown_, &vnctest::PictureLog::Take);
    VncConnection watching = watcher.screen;
    watching.viewedUserId = static_cast<uint32_t>(sharer.member.userId);
    ASSERT_EQ(view->Start(watching, {}), 0);

    EXPECT_TRUE(mediatest::WaitUntil([&] { return shown_.Count() >= 3; }))
        << "no picture came through the relay";
    EXPECT_EQ(shown_.Size(), std::make_pair(640, 360));
    EXPECT_GT(sent_.BestLikeness(shown_.Last()), 30.0);
    view->Stop();
    host->Stop();
    host->SetPictureCallback(nullptr, nullptr);
    view->SetPictureCallback(nullptr, nullptr);
}

TEST_F(ScreenOverKxServerTest, TheMediaRelaysCredentialIsRefused) {
    const Login sharer = Enter("sharer");
    ASSERT_FALSE(sharer.mediaCredential.empty());
    VncConnection wrong = sharer.screen;
    std::snprintf(wrong.credential, sizeof wrong.credential, "%s", sharer.mediaCredential.c_str());
    auto host = KXPtr<framework::VncHost>::Attach(new framework::VncHost([](const VncHostParam&) {
        return std::make_unique<framework::GeneratedDesktop>(640, 360);
    }));
    ASSERT_EQ(host->Initialize("", &hostEvents_, nullptr, nullptr), 0);
    ASSERT_EQ(host->StartStandalone(wrong, {}), 0);
    EXPECT_TRUE(hostEvents_.Saw(kVncEventFailed));
    host->Stop();
}

}  // namespace
}  // namespace kxserver::test
