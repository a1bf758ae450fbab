// A shared screen through kxserver's screen-sharing relay: a stand-alone VNC host and a
// stand-alone VNC view, each with the relay's address, application id and credential taken
// from its own meeting login (the login answer's VNCServer).
#include <gtest/gtest.h>

#include <string>

#include "MediaParticipant.h"
#include "MediaRoomFixture.h"
#include "VncHost.h"
#include "VncTestSupport.h"
#include "VncView.h"
#include "media/ScreenCapture.h"

namespace kxserver::test {
namespace {

using namespace kx;
using namespace std::chrono_literals;

// Builds on the room fixture: each test logs members in with Enter and turns the screen part of
// each login into the session record that a VNC host or view starts with.
class ScreenOverKxServerTest : public MediaRoomFixture {
protected:
    // The screen-sharing relay's session record of a member.
    static VncConnection ScreenSession(const Login& login, uint32_t viewed = 0) {
        // The link, application id and credential come from the login's screen part, not its media
        // part. The application id is narrowed to 16 bits and the user id to 32. `viewed` stays 0
        // for the host and is the shared member's user id for a view.
        return vnctest::Connection(login.screen.link, static_cast<uint16_t>(login.screen.appId),
                                   kRoom, static_cast<uint32_t>(login.member.userId), viewed,
                                   login.screen.credential);
    }

    // What the components call outlives them.
    vnctest::Events hostEvents_;
    vnctest::Events viewEvents_;
    // `sent_` logs the pictures the host hands out and `shown_` those the view shows; the first
    // test compares the two.
    vnctest::PictureLog sent_;
    vnctest::PictureLog shown_;
};

TEST_F(ScreenOverKxServerTest, AViewShowsTheHostsScreenThroughTheRelay) {
    const Login sharer = Enter("sharer");
    const Login watcher = Enter("watcher");
    ASSERT_NE(sharer.screen.appId, 0) << "no VNCServer in the login answer";
    // The screen relay has a credential of its own, distinct from the media relay's; the second
    // test builds on this.
    EXPECT_NE(sharer.screen.credential, sharer.media.credential);

    auto host = KXPtr<framework::VncHost>::Attach(new framework::VncHost(
        [](const VncHostParam&) { return std::make_unique<media::GeneratedDesktop>(640, 360); }));
    ASSERT_EQ(host->Initialize("", &hostEvents_, nullptr, nullptr), 0);
    host->SetPictureCallback(&sent_, &vnctest::PictureLog::Take);
    ASSERT_EQ(host->StartStandalone(ScreenSession(sharer), {}), 0);

    auto view = KXPtr<framework::VncView>::Attach(new framework::VncView());
    ASSERT_EQ(view->Initialize(&viewEvents_), 0);
    view->SetPictureCallback(&shown_, &vnctest::PictureLog::Take);
    // The view names the sharer's user id, so the relay can pair it with that member's host.
    const auto viewed = static_cast<uint32_t>(sharer.member.userId);
    ASSERT_EQ(view->Start(ScreenSession(watcher, viewed), {}), 0);

    EXPECT_TRUE(mediatest::WaitUntil([&] { return shown_.Count() >= 3; }))
        << "no picture came through the relay";
    EXPECT_EQ(shown_.Size(), std::make_pair(640, 360));
    EXPECT_GT(sent_.BestLikeness(shown_.Last()), 30.0);
    // Both components stop before their picture callbacks are cleared; the logs are fixture
    // members, so they still exist by then.
    view->Stop();
    host->Stop();
    host->SetPictureCallback(nullptr, nullptr);
    view->SetPictureCallback(nullptr, nullptr);
}

TEST_F(ScreenOverKxServerTest, TheMediaRelaysCredentialIsRefused) {
    const Login sharer = Enter("sharer");
    ASSERT_FALSE(sharer.media.credential.empty());
    VncConnection wrong = ScreenSession(sharer);
    // snprintf copies the media credential into the fixed buffer, truncating it if needed and
    // always ending it with a null.
    std::snprintf(wrong.credential, sizeof wrong.credential, "%s", sharer.media.credential.c_str());
    auto host = KXPtr<framework::VncHost>::Attach(new framework::VncHost(
        [](const VncHostParam&) { return std::make_unique<media::GeneratedDesktop>(640, 360); }));
    ASSERT_EQ(host->Initialize("", &hostEvents_, nullptr, nullptr), 0);
    // The start call itself returns 0; the refusal shows only as the failed event the host
    // reports.
    ASSERT_EQ(host->StartStandalone(wrong, {}), 0);
    EXPECT_TRUE(hostEvents_.Saw(kVncEventFailed));
    host->Stop();
}

}  // namespace
}  // namespace kxserver::test
