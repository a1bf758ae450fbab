// People stay in their meeting while one of them loses the network: a proxy between the clients
// and kxserver resets or swallows one client's connections (its media relay's too) and brings
// them back. The client rejoins by itself and brings back what the person had; the others see
// no leave and no enter when it comes back within the seat's grace time. What arrives is measured
// as before the drop: the tone the others hear, the pictures moving, the recording's one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "MediaFilesSupport.h"
#include "OrvantaMediaSession.h"
#include "support/CuttingProxy.h"
#include "support/MediaProbe.h"

namespace {

using namespace std::chrono_literals;
using namespace orvantatest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kLost = "Connection lost; rejoining...";
const std::string kRejoined = "Rejoined after ";

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The output printed after `mark` (a length of the output taken earlier).
std::string Since(const ClientProcess& client, std::size_t mark) {
    return client.Output().substr(std::min(mark, client.Output().size()));
}

// The files under `folder` whose bytes `holds` says yes to.
std::vector<std::string> FilesWhere(const fs::path& folder,
                                    const std::function<bool(const std::string&)>& holds) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        if (holds(std::string((std::istreambuf_iterator<char>(in)), {}))) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// Whether the bytes hold a token in the clear: traces write a token's value masked with '*'.
bool HoldsClearToken(const std::string& bytes) {
    const std::string opening = "Token val=\"";
    for (std::size_t at = bytes.find(opening); at != std::string::npos;
         at = bytes.find(opening, at + 1)) {
        const std::size_t from = at + opening.size();
        const std::size_t end = bytes.find('"', from);
        if (end != std::string::npos && bytes.find_first_not_of('*', from) < end) {
            return true;
        }
    }
    return false;
}

class OrvantaRejoinTest : public OrvantaMediaTest {
protected:
    void AdjustOptions(kxserver::KxServerOptions& options) override {
        ASSERT_TRUE(proxy.Start());
        options.advertisedPort = proxy.Port();
        options.seatGrace = grace;
        clientPort = proxy.Port();
    }
    void SetUp() override {
        OrvantaMediaTest::SetUp();
        proxy.SetUpstream(server->Port());
    }
    void TearDown() override {
        proxy.Stop();
        OrvantaMediaTest::TearDown();
    }

    // The time from the proxy coming back to the client saying it is back, and then to the
    // other side hearing its tone again.
    struct Comeback {
        double rejoined = 0;
        double heard = 0;
    };
    // `client`'s network goes away (reset, down for `down`) and comes back; the client must be
    // back and heard by `listener` (`tone` Hz) again.
    Comeback DropAndReturn(ClientProcess& client, ClientProcess& other, const std::string& listener,
                           int tone, std::chrono::milliseconds down) {
        Comeback comeback;
        proxy.Target(client.Pid());
        proxy.Reset();
        EXPECT_TRUE(client.WaitFor(kLost)) << client.Output();
        std::this_thread::sleep_for(down);
        // What the listener hears while the speaker is away is not the tone.
        EXPECT_TRUE(Silent(listener, tone));
        const auto back = Clock::now();
        proxy.Up();
        EXPECT_TRUE(client.WaitFor(kRejoined, 60s)) << client.Output() << client.Errors();
        comeback.rejoined = SecondsSince(back);
        if (!HearsTone(listener, tone)) {
            ADD_FAILURE() << listener << " does not hear the tone again.\n"
                          << Report(client) << "--- " << listener << " ---\n"
                          << Report(other);
        }
        comeback.heard = SecondsSince(back);
        return comeback;
    }
    // What a client printed, with its streams' counters now, and its errors.
    static std::string Report(ClientProcess& client) {
        client.Send("/stats");
        client.WaitFor("received)", 5s);
        return client.Output() + "--- errors ---\n" + client.Errors();
    }
    // Waits until the loudspeaker's last second is no longer mostly the tone.
    bool Silent(const std::string& name, double frequency) {
        for (auto deadline = Clock::now() + 15s; Clock::now() < deadline;
             std::this_thread::sleep_for(200ms)) {
            if (mediatest::PowerAt(LastSecondPlayed(Played(name)), frequency) < 0.2) {
                return true;
            }
        }
        return false;
    }

    std::chrono::milliseconds grace{15000};
    testsupport::CuttingProxy proxy;
};

// One person speaks, sends the camera, watches the other's, shares the screen and records;
// the network resets and is back after 3 s. The client rejoins, everything comes back, the
// other person saw no leave and no enter, the recording is one file, and no password was
// written anywhere.
TEST_F(OrvantaRejoinTest, AResetNetworkIsRejoinedWithEverythingThePersonHad) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinWithMedia(one, two));
    const std::string camera = std::to_string(kCameraId);
    const std::string oneName = "Demo One (" + oneId + ")";
    for (ClientProcess* client : {&one, &two}) {
        client->Send("/speak");
        ASSERT_TRUE(client->WaitFor("You are speaking.")) << client->Output();
        client->Send("/cam on " + camera);
        ASSERT_TRUE(client->WaitFor("Your camera " + camera + " is on.")) << client->Output();
    }
    one.Send("/watch " + twoId + " " + camera);
    two.Send("/watch " + oneId + " " + camera);
    ASSERT_TRUE(StreamRate(one, "recv video Demo Two", true)) << one.Output();
    ASSERT_TRUE(StreamRate(two, "recv video Demo One", true)) << two.Output();
    one.Send("/share");
    ASSERT_TRUE(one.WaitFor("You are sharing your screen.")) << one.Output();
    const fs::path folder = home.Path() / "rec";
    fs::create_directories(folder);
    one.Send("/record " + folder.string() + " mp4 1 local");
    ASSERT_TRUE(one.WaitFor("Recording to ")) << one.Output();
    ASSERT_TRUE(HearsTone("demo2", 700));
    ASSERT_TRUE(HearsTone("demo1", 500));
    const auto recordStart = Clock::now();
    std::this_thread::sleep_for(3s);
    const double beforeDrop = SecondsSince(recordStart);
    const std::size_t twoMark = two.Output().size();
    const std::size_t oneMark = one.Output().size();

    const Comeback comeback = DropAndReturn(one, two, "demo2", 700, 3s);
    std::printf("  back in the meeting %.2f s, heard again %.2f s after the network came back\n",
                comeback.rejoined, comeback.heard);
    const auto resumed = Clock::now();

    // Everything is as before: the sound both ways, both cameras, the screen share.
    EXPECT_TRUE(HearsTone("demo1", 500)) << one.Output();
    EXPECT_TRUE(StreamRate(two, "recv video Demo One", true)) << two.Output();
    EXPECT_TRUE(StreamRate(one, "recv video Demo Two", true)) << one.Output();
    const std::string oneSaid = Since(one, oneMark);
    EXPECT_NE(oneSaid.find("You are sharing your screen."), std::string::npos) << oneSaid;
    EXPECT_NE(oneSaid.find("You are speaking."), std::string::npos) << oneSaid;
    EXPECT_NE(oneSaid.find("The recording goes on in a new part"), std::string::npos) << oneSaid;
    // The other person saw neither a leave nor an enter.
    const std::string twoSaw = Since(two, twoMark);
    EXPECT_EQ(twoSaw.find(oneName + " left the room."), std::string::npos) << twoSaw;
    EXPECT_EQ(twoSaw.find(oneName + " is in the room."), std::string::npos) << twoSaw;

    // The recording across the drop is one playable file.
    std::this_thread::sleep_for(2s);
    const double afterDrop = SecondsSince(resumed);
    one.Send("/stoprecord");
    ASSERT_TRUE(one.WaitFor("parts are joined into ", 40s)) << one.Output();
    const std::string& output = one.Output();
    const std::size_t at = output.rfind("parts are joined into ") + 22;
    std::string file = output.substr(at, output.find('\n', at) - at);
    file.pop_back();  // the sentence's full stop
    const auto probe = testsupport::ProbeFile(file, home.Path());
    ASSERT_TRUE(probe) << file;
    ASSERT_TRUE(probe->Of("video") && probe->Of("audio")) << file;
    EXPECT_EQ(probe->Of("video")->codec, "h264");
    EXPECT_EQ(probe->Of("audio")->codec, "aac");
    // Both parts, without the time the network was away (give or take the rejoin's start).
    const double recorded = beforeDrop + afterDrop + comeback.rejoined;
    EXPECT_GT(probe->duration, recorded * 0.7) << file;
    EXPECT_LT(probe->duration, recorded * 1.5 + 8) << file;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "the other parts are removed once joined";
    // The meeting's sound: the person's own voice and what they heard, in both parts.
    const std::vector<int16_t> sound = testsupport::DecodedSound(file, home.Path());
    const std::size_t second = 48000;
    ASSERT_GT(sound.size(), 6 * second) << file;
    for (const std::size_t from : {second, sound.size() - 2 * second}) {
        const std::vector<int16_t> part(sound.begin() + static_cast<std::ptrdiff_t>(from),
                                        sound.begin() + static_cast<std::ptrdiff_t>(from + second));
        EXPECT_GT(mediatest::PowerAt(part, 700) + mediatest::PowerAt(part, 500), 0.6)
            << "at " << from / second << " s of " << file;
        EXPECT_GT(mediatest::PowerAt(part, 500), 0.1) << "at " << from / second << " s";
    }

    QuitAndEndCleanly({&one, &two});
    for (const std::string secret : {"demo1-local", "demo2-local"}) {
        EXPECT_EQ(FilesWhere(home.Path(),
                             [&](const std::string& bytes) {
                                 return bytes.find(secret) != std::string::npos;
                             }),
                  std::vector<std::string>{})
            << secret;
    }
    EXPECT_EQ(FilesWhere(home.Path(), HoldsClearToken), std::vector<std::string>{});
}

// How long a comeback takes, over many drops (ORVANTA_REJOIN_RUNS, 1 by default): the median
// and the worst are printed for the notes.
TEST_F(OrvantaRejoinTest, ComebacksOverRepeatedDrops) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinWithMedia(one, two));
    one.Send("/speak");
    ASSERT_TRUE(one.WaitFor("You are speaking.")) << one.Output();
    ASSERT_TRUE(HearsTone("demo2", 700));
    const char* wanted = std::getenv("ORVANTA_REJOIN_RUNS");
    const int runs = wanted ? std::max(1, std::atoi(wanted)) : 1;
    std::vector<double> rejoined;
    std::vector<double> heardAgain;
    for (int run = 0; run < runs; ++run) {
        const std::size_t mark = one.Output().size();
        const Comeback comeback = DropAndReturn(one, two, "demo2", 700, 2s);
        ASSERT_NE(Since(one, mark).find(kRejoined), std::string::npos) << one.Output();
        ASSERT_FALSE(HasFailure()) << "drop " << run + 1;
        std::printf("  drop %d: back in %.2f s, heard again after %.2f s\n", run + 1,
                    comeback.rejoined, comeback.heard);
        rejoined.push_back(comeback.rejoined);
        heardAgain.push_back(comeback.heard);
    }
    for (auto* figures : {&rejoined, &heardAgain}) {
        std::sort(figures->begin(), figures->end());
    }
    std::printf("  %d drops: back in the meeting median %.2f s, worst %.2f s; tone heard again "
                "median %.2f s, worst %.2f s\n",
                runs, rejoined[rejoined.size() / 2], rejoined.back(), heardAgain[heardAgain.size() / 2],
                heardAgain.back());
    QuitAndEndCleanly({&one, &two});
}

// The person stops a rejoin with /leave while the network is still away; /join works once it
// is back.
TEST_F(OrvantaRejoinTest, LeaveStopsARejoinAndJoinWorksOnceTheNetworkIsBack) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));
    proxy.Target(one.Pid());
    proxy.Reset();
    ASSERT_TRUE(one.WaitFor(kLost)) << one.Output();
    ASSERT_TRUE(one.WaitFor("(try 2)...")) << one.Output();
    one.Send("hello?");
    EXPECT_TRUE(one.WaitFor("Rejoining the meeting; this waits")) << one.Output();
    one.Send("/leave");
    ASSERT_TRUE(one.WaitFor("You left the meeting. Type /join to join again, /quit to end."))
        << one.Output();
    // The seat's grace passes: the others see the leave.
    EXPECT_TRUE(two.WaitFor("Demo One (1001) left the room.", 40s)) << two.Output();
    proxy.Up();
    one.Send("/join");
    ASSERT_TRUE(one.WaitFor("In the meeting.")) << one.Output();
    EXPECT_TRUE(two.WaitFor("Demo One (1001) is in the room.")) << two.Output();
    QuitAndEndCleanly({&one, &two});
}

// The host locks the room while a participant's network is away: the participant comes back
// to the waiting room, knocks, and is in once admitted.
TEST_F(OrvantaRejoinTest, ARoomLockedDuringTheDropPutsTheReturningUserInTheWaitingRoom) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));
    proxy.Target(two.Pid());
    proxy.Reset();
    ASSERT_TRUE(two.WaitFor(kLost)) << two.Output();
    one.Send("/lock");
    ASSERT_TRUE(one.WaitFor("locked")) << one.Output();
    proxy.Up();
    ASSERT_TRUE(two.WaitFor("Waiting for the host to admit you...", 60s)) << two.Output();
    ASSERT_TRUE(one.WaitFor("knocks at the locked room")) << one.Output();
    one.Send("/admit 1002");
    EXPECT_TRUE(two.WaitFor(kRejoined, 30s)) << two.Output();
    QuitAndEndCleanly({&one, &two});
}

class OrvantaRejoinShortGraceTest : public OrvantaRejoinTest {
protected:
    void AdjustOptions(kxserver::KxServerOptions& options) override {
        grace = 3000ms;
        OrvantaRejoinTest::AdjustOptions(options);
    }
};

// The network swallows everything for 40 s: both sides' keep-alives give up, the others see
// the leave once the seat's grace is over, and the client rejoins when the network is back.
TEST_F(OrvantaRejoinShortGraceTest, ABlackHoledNetworkIsLeftByTheServerAndRejoinedByTheClient) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));
    proxy.Target(one.Pid());
    const auto start = Clock::now();
    proxy.BlackHole();
    ASSERT_TRUE(one.WaitFor(kLost, 45s)) << one.Output();
    const double clientGaveUp = SecondsSince(start);
    ASSERT_TRUE(two.WaitFor("Demo One (1001) left the room.", 45s)) << two.Output();
    std::printf("  the client gave up after %.1f s, the others saw the leave after %.1f s\n",
                clientGaveUp, SecondsSince(start));
    std::this_thread::sleep_until(start + 40s);
    proxy.Up();
    ASSERT_TRUE(one.WaitFor(kRejoined, 60s)) << one.Output();
    EXPECT_TRUE(two.WaitFor("Demo One (1001) is in the room.")) << two.Output();
    QuitAndEndCleanly({&one, &two});
}

}  // namespace
