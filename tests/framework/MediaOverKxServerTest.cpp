// Two media processors of the framework in one meeting of kxserver, exchanging their
// microphones and cameras through its media relay, with the relay's address, application id
// and credential taken from real meeting logins.
#include <gtest/gtest.h>

#include <string>

#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "MediaParticipant.h"
#include "MediaRoomFixture.h"

namespace kxserver::test {
namespace {

using namespace kx;
using namespace std::chrono_literals;
using mediatest::Participant;

// Each test logs members into the meeting with Enter and builds a Participant per login, all
// sharing one component factory whose folder holds the test profile.
class MediaOverKxServerTest : public MediaRoomFixture {
protected:
    // Narrows the login's appId to 16 bits and userId to 32 bits as Participant takes them.
    std::unique_ptr<Participant> Connect(const Login& login) {
        return std::make_unique<Participant>(
            factory_.Get(), login.media.link, static_cast<uint16_t>(login.media.appId), kRoom,
            static_cast<uint32_t>(login.member.userId), login.media.credential);
    }

    // Starts receiving the sender's microphone into a new play source and its camera into a
    // new view of the receiver; answers (source, view).
    static std::pair<uint32_t, uint32_t> Receive(Participant& receiver, const Participant& sender) {
        // The play source receives the sender's audio stream "0". The view receives the video
        // stream named after mediatest::kCameraId. The sender is named by its user id in decimal.
        auto sources = QueryAs<IAudioPlaySources>(receiver.audio.Get(), IID_IAudioPlaySources);
        uint32_t source = 0;
        uint32_t view = 0;
        const std::string user = std::to_string(sender.userId);
        const std::string camera = std::to_string(mediatest::kCameraId);
        EXPECT_EQ(sources->CreatePlaySource(&source), 0);
        EXPECT_EQ(receiver.remote->CreateView(0x20, 0, &view), 0);
        EXPECT_EQ(
            receiver.processor->StartRecvMedia2(user.c_str(), kMediaTypeAudio, "0", source, 1), 0);
        EXPECT_EQ(receiver.processor->StartRecvMedia2(user.c_str(), kMediaTypeVideo, camera.c_str(),
                                                      view, 1),
                  0);
        return {source, view};
    }

    devicetest::ProfileFile profile_{mediatest::kProfile};
    KXPtr<IComponentFactory> factory_ = KXPtr<IComponentFactory>::Attach(
        new framework::ComponentFactory({0, "", profile_.Folder()}));
};

TEST_F(MediaOverKxServerTest, TwoProcessorsHearAndSeeEachOtherThroughTheRelay) {
    const Login aliceLogin = Enter("alice");
    const Login bobLogin = Enter("bob");
    ASSERT_FALSE(aliceLogin.media.link.empty());
    auto alice = Connect(aliceLogin);
    auto bob = Connect(bobLogin);
    ASSERT_TRUE(alice->ready);
    ASSERT_TRUE(bob->ready);
    ASSERT_TRUE(alice->SendMicrophoneAndCamera());
    ASSERT_TRUE(bob->SendMicrophoneAndCamera());

    mediatest::PlayedAudio heardByBob;
    auto bobSources = QueryAs<IAudioPlaySources>(bob->audio.Get(), IID_IAudioPlaySources);
    bobSources->AddPlaySink(&heardByBob);
    ASSERT_EQ(bob->audio->StartPlay(0), 0);
    const auto [aliceSource, aliceView] = Receive(*bob, *alice);
    const auto [bobSource, bobView] = Receive(*alice, *bob);

    std::vector<int16_t> heard;
    // Collects at least 48000 of alice's samples as bob plays them. Each block must arrive within
    // 10 s and name alice's play source.
    while (heard.size() < 48000) {
        auto block = heardByBob.blocks.Pop(10s);
        ASSERT_TRUE(block) << "alice's audio stopped coming";
        EXPECT_EQ(block->first, aliceSource);
        heard.insert(heard.end(), block->second.begin(), block->second.end());
    }
    bobSources->RemovePlaySink(&heardByBob);
    // Skips the first 9600 samples before measuring the tone's power.
    const std::vector<int16_t> later(heard.begin() + 9600, heard.end());
    EXPECT_GT(mediatest::PowerAt(later, mediatest::kToneFrequency), 0.5);

    for (auto [receiver, view] :
         {std::pair(bob.get(), aliceView), std::pair(alice.get(), bobView)}) {
        ASSERT_TRUE(mediatest::WaitUntil([&] { return receiver->FramesOf(view) >= 5; }))
            << receiver->userId << " sees no pictures";
        auto frames = QueryAs<IVideoViewFrames>(receiver->remote.Get(), IID_IVideoViewFrames);
        // Sized for one 4:2:0 picture of 160x120: 160 * 120 * 3 / 2 = 28800 bytes.
        std::vector<uint8_t> picture(160 * 120 * 3 / 2);
        ASSERT_EQ(
            frames->GetLastFrame(view, picture.data(), picture.size(), nullptr, nullptr, nullptr),
            0);
        EXPECT_GT(mediatest::BestPsnrAgainstPattern(picture), 30.0) << receiver->userId;
    }
    // alice's statistics for received audio stream 0 must name bob and count at least one frame.
    const auto got = alice->Stream(kMediaTypeAudio, 0, false);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->userId, bob->userId);
    EXPECT_GT(got->frames, 0u);
}

TEST_F(MediaOverKxServerTest, AWrongCredentialIsRefused) {
    const Login login = Enter("carol");
    ASSERT_FALSE(login.media.link.empty());
    // The same room and ids as a real login, but a fixed credential that is not the one the login
    // issued.
    Participant stranger(factory_.Get(), login.media.link, static_cast<uint16_t>(login.media.appId),
                         kRoom, static_cast<uint32_t>(login.member.userId),
                         "{00000000-0000-0000-0000-000000000001}");
    EXPECT_FALSE(stranger.ready);
    // Refusal arrives asynchronously, so the status is polled until it reads refused.
    EXPECT_TRUE(mediatest::WaitUntil(
        [&] { return stranger.ksp && stranger.ksp->GetStatus() == kKspStatusRefused; }));
}

}  // namespace
}  // namespace kxserver::test
