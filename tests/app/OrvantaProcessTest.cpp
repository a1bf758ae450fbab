// The orvanta program itself: start-up failures, the command line, and whole sessions against
// kxserver on loopback with standard input as a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ClientProcess.h"
#include "OrvantaSession.h"
#include "media/WavFile.h"

namespace {

using testsupport::Clean;
using testsupport::ClientProcess;

// The frequency of the tone in a recording, from the zero crossings of its first channel.
double ToneFrequency(const media::WavAudio& audio) {
    int crossings = 0;
    for (std::size_t frame = 1; frame < audio.Frames(); ++frame) {
        crossings += (audio.samples[(frame - 1) * audio.channels] < 0) !=
                     (audio.samples[frame * audio.channels] < 0);
    }
    return crossings / 2.0 / (static_cast<double>(audio.Frames()) / audio.sampleRate);
}

// Lets some blocks of the microphone reach the running mic test, then stops it.
bool StopMicTest(ClientProcess& client, const std::string& recording) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    client.Send("/mictest stop");
    return client.WaitFor("Microphone test ended; the recording is in " + recording + ".");
}

// The recording holds at least 100 ms of a tone of `frequency` Hz (within 3 %).
void ExpectTone(const std::string& recording, double frequency) {
    std::string error;
    const auto recorded = media::ReadWavFile(recording, &error);
    ASSERT_TRUE(recorded) << error;
    ASSERT_GE(recorded->Frames(), static_cast<std::size_t>(recorded->sampleRate / 10));
    EXPECT_NEAR(ToneFrequency(*recorded), frequency, frequency * 0.03);
}

using orvantatest::OrvantaProcessTest;

TEST_F(OrvantaProcessTest, AnAccountJoinsTheDemoRoomAndQuitEndsTheProgramCleanly) {
    ClientProcess client;
    ASSERT_TRUE(Start(client, "demo1",
                      {"--server", Server(), "--user", "demo1", "--room", "1001"},
                      Person("demo1", "demo1-local")));
    ASSERT_TRUE(client.WaitFor("In the meeting.")) << client.Output() << client.Errors();
    client.Send("/help");
    ASSERT_TRUE(client.WaitFor("/quit")) << client.Output();
    // The diagnosis module answers through the shell.
    client.Send("/host");
    ASSERT_TRUE(client.WaitFor("Host information:")) << client.Output();
    client.Send("/devices");
    ASSERT_TRUE(client.WaitFor("Devices:")) << client.Output();
    client.Send("/quit");
    EXPECT_EQ(client.Wait(), 0) << client.Output() << client.Errors();
    for (const char* step : {"Connected to the front server.", "Logged in.",
                             "Entered the meeting room.", "Leaving the meeting and ending."}) {
        EXPECT_NE(client.Output().find(step), std::string::npos) << step << "\n" << client.Output();
    }
    EXPECT_TRUE(Clean(client.Errors())) << client.Errors();
}

// An account login without a room lists the account's rooms; the person picks one with /room.
TEST_F(OrvantaProcessTest, AnAccountWithoutARoomChoosesFromItsRooms) {
    ClientProcess client;
    ASSERT_TRUE(Start(client, "demo1", {"--server", Server(), "--user", "demo1"},
                      Person("demo1", "demo1-local")));
    ASSERT_TRUE(client.WaitFor("Type /room ID to enter one, /quit to end."))
        << client.Output() << client.Errors();
    EXPECT_NE(client.Output().find("Your rooms:\n  1001  "), std::string::npos) << client.Output();
    client.Send("1001");
    ASSERT_TRUE(client.WaitFor("Type /room ID with the number of one of your rooms, or /quit."))
        << client.Output();
    client.Send("/room 1001");
    ASSERT_TRUE(client.WaitFor("In the meeting.")) << client.Output() << client.Errors();
    client.Send("/quit");
    EXPECT_EQ(client.Wait(), 0) << client.Output() << client.Errors();
    EXPECT_TRUE(Clean(client.Errors())) << client.Errors();
}

// Votes and roll calls travel between the two through the meeting server: one starts a vote, the
// other answers it (or gives up on the next) and both print the result; one calls the roll, the
// other answers "here".
TEST_F(OrvantaProcessTest, TwoPeopleVoteAndAnswerARollCall) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));

    one.Send("/vote Lunch? | Pizza | Soup");
    ASSERT_TRUE(one.WaitFor("You started vote 1 \"Lunch?\" for 1 user;")) << one.Output();
    ASSERT_TRUE(two.WaitFor(" started vote 1 \"Lunch?\":\n  1. Pizza\n  2. Soup\n"))
        << two.Output();
    two.Send("/answer 1 2");
    ASSERT_TRUE(one.WaitFor(" answered vote 1: 2. Soup.")) << one.Output();
    one.Send("/endvote 1");
    const std::string result = "Result of vote 1 \"Lunch?\": 1 of 1 voted, 0 gave up.\n"
                               "  1. Pizza: 0\n  2. Soup: 1\n";
    ASSERT_TRUE(one.WaitFor(result)) << one.Output();
    ASSERT_TRUE(two.WaitFor(result)) << two.Output();

    one.Send("/vote Coffee? | Yes | No");
    ASSERT_TRUE(two.WaitFor(" started vote 2 \"Coffee?\":")) << two.Output();
    two.Send("/answer 2 skip");
    ASSERT_TRUE(one.WaitFor(" gave up vote 2.")) << one.Output();
    one.Send("/endvote 2");
    const std::string skipped = "Result of vote 2 \"Coffee?\": 0 of 1 voted, 1 gave up.\n";
    ASSERT_TRUE(one.WaitFor(skipped)) << one.Output();
    ASSERT_TRUE(two.WaitFor(skipped)) << two.Output();

    two.Send("/rollcall");
    ASSERT_TRUE(one.WaitFor("calls the roll (")) << one.Output();
    one.Send("/here");
    ASSERT_TRUE(two.WaitFor("Demo One (")) << two.Output();
    ASSERT_TRUE(two.WaitFor(" answered the roll call: here.")) << two.Output();
    two.Send("/endrollcall");
    ASSERT_TRUE(one.WaitFor("ended the roll call.")) << one.Output();

    QuitAndEndCleanly({&one, &two});
}

// A fresh room has no layout: /layout says so and nothing goes out; /language becomes the
// user's language request (6540) to the meeting server.
TEST_F(OrvantaProcessTest, LayoutWithoutARoomLayoutSaysSoAndLanguageReachesTheServer) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));

    one.Send("/layout 4");
    ASSERT_TRUE(one.WaitFor("No room layout has reached this client yet")) << one.Output();
    two.Send("/language en-US");
    ASSERT_TRUE(two.WaitFor("Asked the meeting server to set your language to en-US."))
        << two.Output();
    const std::vector<int> ids = HeardUntil(6540);
    ASSERT_FALSE(ids.empty()) << two.Output();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 6513), 0);

    QuitAndEndCleanly({&one, &two});
}

TEST_F(OrvantaProcessTest, TwoPeopleSeeEachOtherChatAndTheChairAdmitsAKnockingGuest) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));

    one.Send("hello from one");
    ASSERT_TRUE(two.WaitFor("hello from one")) << two.Output();
    EXPECT_NE(two.Output().find("[Demo One ("), std::string::npos) << two.Output();

    one.Send("/lock");
    ASSERT_TRUE(two.WaitFor("The room is locked")) << two.Output();
    ClientProcess guest;
    ASSERT_TRUE(Start(guest, "guest",
                      {"--server", Server(), "--anonymous", "--name", "Visitor", "--room", "1001"},
                      Person("guest")));
    ASSERT_TRUE(guest.WaitFor("Waiting for the host to admit you")) << guest.Output();
    ASSERT_TRUE(one.WaitFor("knocks at the locked room: /admit ")) << one.Output();
    const std::string& text = one.Output();
    const std::size_t at = text.rfind("/admit ") + 7;
    const std::string id = text.substr(at, text.find(' ', at) - at);
    one.Send("/admit " + id);
    ASSERT_TRUE(guest.WaitFor("In the meeting.")) << guest.Output();

    QuitAndEndCleanly({&one, &two, &guest});
}

TEST_F(OrvantaProcessTest, AGuestAndAnAccountAreInTheRoomAtOnceAndAScriptEndingQuits) {
    ClientProcess guest;
    ClientProcess member;
    ASSERT_TRUE(Start(guest, "guest",
                      {"--server", Server(), "--anonymous", "--name", "Visitor", "--room", "1001"},
                      Person("guest")));
    ASSERT_TRUE(Start(member, "demo2", {"--server", Server(), "--user", "demo2", "--room", "1001"},
                      Person("demo2", "demo2-local")));
    ASSERT_TRUE(guest.WaitFor("In the meeting.")) << guest.Output() << guest.Errors();
    ASSERT_TRUE(member.WaitFor("In the meeting.")) << member.Output() << member.Errors();
    // The end of a script ends the client as /quit does.
    guest.CloseInput();
    member.Send("/leave");
    ASSERT_TRUE(member.WaitFor("Type /join to join again"));
    member.Send("/join");
    ASSERT_TRUE(member.WaitFor("In the meeting.")) << member.Output();
    member.Send("/quit");
    EXPECT_EQ(guest.Wait(), 0) << guest.Errors();
    EXPECT_EQ(member.Wait(), 0) << member.Errors();
    EXPECT_TRUE(Clean(guest.Errors())) << guest.Errors();
    EXPECT_TRUE(Clean(member.Errors())) << member.Errors();
}

TEST_F(OrvantaProcessTest, TheEntranceServerIsAskedFirstAndTheFrontServerFoundBesideIt) {
    ClientProcess client;
    ASSERT_TRUE(Start(client, "entrance",
                      {"--entrance", Server(), "--anonymous", "--name", "Via Entrance", "--room",
                       "1001"},
                      Person("entrance")));
    ASSERT_TRUE(client.WaitFor("The entrance server answered (kxserver 1.0).")) << client.Output();
    ASSERT_TRUE(client.WaitFor("In the meeting.")) << client.Output() << client.Errors();
    client.Send("/quit");
    EXPECT_EQ(client.Wait(), 0) << client.Errors();
    EXPECT_TRUE(Clean(client.Errors())) << client.Errors();
}

TEST_F(OrvantaProcessTest, AChangedDefaultDeviceInTheDeviceProfileIsTold) {
    auto write = [&](const std::string& capture) {
        WriteProfile(R"({"defaultCapture": ")" + capture + R"(", "defaultPlayback": "speaker-1"})");
    };
    write("mic-1");
    ClientProcess client;
    ASSERT_NO_FATAL_FAILURE(JoinWithTheProfile(client));
    write("mic-2");
    // The watcher waits 2010 ms after the change before the shell tells the user interface.
    ASSERT_TRUE(client.WaitFor("The system's default capture device changed.")) << client.Output();
    client.Send("/quit");
    EXPECT_EQ(client.Wait(), 0) << client.Errors();
    EXPECT_TRUE(Clean(client.Errors())) << client.Errors();
}

// The device lists, the device commands and their refusals, and devices plugged in and pulled
// out by rewriting the device profile while the client runs.
TEST_F(OrvantaProcessTest, DevicesAreListedChosenAndTheirComingAndGoingIsTold) {
    auto write = [&](const std::string& microphones, const std::string& cameras) {
        WriteProfile(R"({"capture": [)" + microphones +
                     R"(], "playback": [{"name": "Built-in Speakers"}], "cameras": [)" + cameras +
                     R"(], "defaultCapture": "Built-in Microphone",)"
                     R"( "defaultPlayback": "Built-in Speakers"})");
    };
    const std::string builtIn = R"({"name": "Built-in Microphone", "frequency": 440})";
    const std::string usbCamera =
        R"({"id": 1, "path": "/dev/video2", "name": "USB Camera", "inputs": ["Camera"]})";
    write(builtIn, R"({"id": 0, "path": "/dev/video0", "name": "Integrated Camera",)"
                   R"( "inputs": ["Camera"]}, )" +
                       usbCamera);
    ClientProcess client;
    ASSERT_NO_FATAL_FAILURE(JoinWithTheProfile(client));
    client.Send("/devices");
    ASSERT_TRUE(client.WaitFor("Devices:\nMicrophones:\n"
                               "  0  Built-in Microphone (in use) (system default)\n"
                               "Loudspeakers:\n  0  Built-in Speakers (in use) (system default)\n"
                               "Cameras:\n  0  Integrated Camera (in use)\n  1  USB Camera\n"))
        << client.Output();

    const struct {
        const char* command;
        const char* answer;
    } refusals[] = {
        {"/mic 7", "There is no microphone 7; /devices lists them."},
        {"/speaker -1", "There is no loudspeaker -1; /devices lists them."},
        {"/camera x", "There is no camera x; /devices lists them."},
        {"/mic", "There is no microphone given; /devices lists them."},
        {"/volume mic 101", "Type /volume mic 0-100 or /volume speaker 0-100."},
        {"/volume loud 5", "Type /volume mic 0-100 or /volume speaker 0-100."},
        {"/video maybe", "Type /video on or /video off."},
        {"/mictest stop", "No microphone test is running."},
    };
    for (const auto& refusal : refusals) {
        client.Send(refusal.command);
        EXPECT_TRUE(client.WaitFor(refusal.answer)) << refusal.command << "\n" << client.Output();
    }

    client.Send("/volume mic 35");
    client.Send("/mute");
    client.Send("/devices");
    EXPECT_TRUE(client.WaitFor("Microphone volume 35, muted.")) << client.Output();
    client.Send("/unmute");
    client.Send("/devices");
    EXPECT_TRUE(client.WaitFor("Microphone volume 35, not muted.")) << client.Output();

    client.Send("/camera 1");
    client.Send("/devices");
    EXPECT_TRUE(client.WaitFor("Now using camera 1.")) << client.Output();
    EXPECT_TRUE(client.WaitFor("  0  Integrated Camera\n  1  USB Camera (in use)\n"))
        << client.Output();
    client.Send("/camera 0");
    EXPECT_TRUE(client.WaitFor("Now using camera 0.")) << client.Output();

    // The camera in use goes: the one left takes its place.
    write(builtIn + R"(, {"name": "USB Headset", "frequency": 880})", usbCamera);
    // The watcher waits a while after the change before the shell asks for the devices.
    EXPECT_TRUE(client.WaitFor("Microphone \"USB Headset\" was plugged in.")) << client.Output();
    // Microphones are looked at before cameras.
    EXPECT_TRUE(client.WaitFor("Camera \"Integrated Camera\" was pulled out.")) << client.Output();
    client.Send("/mic 1");
    EXPECT_TRUE(client.WaitFor("Now using microphone 1.")) << client.Output();
    // The microphone test records into the file it names; the loudspeaker test plays it back
    // and tells its end.
    const std::string recording = (home.Path() / "recording.wav").string();
    client.Send("/mictest " + recording);
    EXPECT_TRUE(client.WaitFor("Recording the microphone into " + recording)) << client.Output();
    EXPECT_TRUE(StopMicTest(client, recording)) << client.Output();
    ASSERT_NO_FATAL_FAILURE(ExpectTone(recording, 880));
    client.Send("/speakertest " + recording);
    EXPECT_TRUE(client.WaitFor("Loudspeaker test ended (" + recording + ").")) << client.Output();
    client.Send("/devices");
    EXPECT_TRUE(client.WaitFor(
        "  0  Built-in Microphone (system default)\n  1  USB Headset (in use)\n"))
        << client.Output();
    EXPECT_TRUE(client.WaitFor("Cameras:\n  0  USB Camera (in use)\n")) << client.Output();

    // The headset chosen with /mic is the stored default: pulled out, the built-in microphone
    // stands in; plugged in again, it is used again.
    write(builtIn, usbCamera);
    EXPECT_TRUE(client.WaitFor("Microphone \"USB Headset\" was pulled out.")) << client.Output();
    client.Send("/devices");
    EXPECT_TRUE(
        client.WaitFor("Microphones:\n  0  Built-in Microphone (in use) (system default)\n"))
        << client.Output();
    write(builtIn + R"(, {"name": "USB Headset", "frequency": 880})", usbCamera);
    EXPECT_TRUE(client.WaitFor("Microphone \"USB Headset\" was plugged in.")) << client.Output();
    client.Send("/devices");
    EXPECT_TRUE(client.WaitFor(
        "  0  Built-in Microphone (system default)\n  1  USB Headset (in use)\n"))
        << client.Output();
    client.Send("/quit");
    EXPECT_EQ(client.Wait(), 0) << client.Errors();
    EXPECT_TRUE(Clean(client.Errors())) << client.Errors();
}

// The devices chosen are kept for the next start: the microphone and loudspeaker by name, found
// again at other places of the lists; the camera by its device path.
TEST_F(OrvantaProcessTest, TheDevicesChosenAreInUseAgainAfterARestart) {
    const std::string builtIn = R"({"name": "Built-in Microphone", "frequency": 440})";
    const std::string headset = R"({"name": "USB Headset", "frequency": 880})";
    const std::string speakerphone = R"({"name": "Speakerphone", "frequency": 300})";
    const std::string speakers = R"({"name": "Built-in Speakers"})";
    const std::string earphones = R"({"name": "USB Earphones"})";
    const std::string integrated =
        R"({"id": 0, "path": "/dev/video0", "name": "Integrated Camera", "inputs": ["Camera"]})";
    const std::string usbCamera =
        R"({"id": 1, "path": "/dev/video2", "name": "USB Camera", "inputs": ["Camera"]})";
    auto write = [&](const std::string& microphones, const std::string& loudspeakers,
                     const std::string& cameras) {
        WriteProfile(R"({"capture": [)" + microphones + R"(], "playback": [)" + loudspeakers +
                     R"(], "cameras": [)" + cameras +
                     R"(], "defaultCapture": "Built-in Microphone",)"
                     R"( "defaultPlayback": "Built-in Speakers"})");
    };
    write(builtIn + "," + headset, speakers + "," + earphones, integrated + "," + usbCamera);
    {
        ClientProcess client;
        ASSERT_NO_FATAL_FAILURE(JoinWithTheProfile(client));
        for (const char* command : {"/mic 1", "/speaker 1", "/camera 1"}) {
            client.Send(command);
        }
        ASSERT_TRUE(client.WaitFor("Now using camera 1.")) << client.Output();
        client.Send("/quit");
        EXPECT_EQ(client.Wait(), 0) << client.Errors();
    }
    write(builtIn + "," + speakerphone + "," + headset, speakers + "," + earphones,
          usbCamera + "," + integrated);
    ClientProcess client;
    ASSERT_NO_FATAL_FAILURE(JoinWithTheProfile(client));
    client.Send("/devices");
    EXPECT_TRUE(client.WaitFor("Microphones:\n  0  Built-in Microphone (system default)\n"
                               "  1  Speakerphone\n  2  USB Headset (in use)\n"
                               "Loudspeakers:\n  0  Built-in Speakers (system default)\n"
                               "  1  USB Earphones (in use)\n"
                               "Cameras:\n  0  USB Camera (in use)\n  1  Integrated Camera\n"))
        << client.Output();
    // The headset is the one that records: its tone is in the microphone test's file.
    const std::string recording = (home.Path() / "after-restart.wav").string();
    client.Send("/mictest " + recording);
    ASSERT_TRUE(client.WaitFor("Recording the microphone into")) << client.Output();
    ASSERT_TRUE(StopMicTest(client, recording)) << client.Output();
    ASSERT_NO_FATAL_FAILURE(ExpectTone(recording, 880));
    client.Send("/quit");
    EXPECT_EQ(client.Wait(), 0) << client.Errors();
    EXPECT_TRUE(Clean(client.Errors())) << client.Errors();
}

TEST_F(OrvantaProcessTest, StepByStepStartupWaitsForEachLine) {
    ClientProcess client;
    const auto password = home.Path() / "password";
    std::ofstream(password) << "demo1-local\n";
    ASSERT_TRUE(Start(client, "manual",
                      {"--server", Server(), "--user", "demo1", "--room", "1001",
                       "--password-file", password.string(), "--manual"},
                      Person("manual")));
    ASSERT_TRUE(client.WaitFor("Press Enter to ask for a seat in room 1001")) << client.Output();
    EXPECT_EQ(client.Output().find("Seat in room"), std::string::npos);
    client.Send("");
    ASSERT_TRUE(client.WaitFor("Press Enter to enter the meeting room")) << client.Output();
    EXPECT_NE(client.Output().find("Seat in room 1001"), std::string::npos);
    client.Send("");
    ASSERT_TRUE(client.WaitFor("In the meeting.")) << client.Output();
    client.Send("/quit");
    EXPECT_EQ(client.Wait(), 0) << client.Errors();
}

struct RefusalCase {
    const char* what;
    std::vector<std::string> arguments;  // besides --server
    std::string password;                // the account's, given in ORVANTA_PASSWORD
    std::string roomPassword;            // given in a file when not empty
    const char* printed;
};

// What the service refuses is told as a sentence with its code after it, and a join that failed
// ends the program with 1.
TEST_F(OrvantaProcessTest, RefusalsAreToldInWordsWithTheirCodeAndEndWithOne) {
    const std::vector<RefusalCase> cases = {
        {"wrong account password",
         {"--user", "demo1", "--room", "1001"},
         "not-the-password",
         "",
         "orvanta: Wrong user name or password. (code 1)\n"},
        {"no such room",
         {"--anonymous", "--name", "x", "--room", "4242"},
         "",
         "",
         "orvanta: Room 4242 does not exist. (code 4)\n"},
        {"wrong room password",
         {"--user", "demo1", "--room", "1002"},
         "demo1-local",
         "wrong",
         "orvanta: Wrong room password for room 1002. (code 5)\n"},
        {"no guests",
         {"--anonymous", "--name", "x", "--room", "1002"},
         "",
         "",
         "orvanta: Room 1002 takes no guests. (code 2)\n"},
    };
    int n = 0;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "refused" + std::to_string(n++);
        std::vector<std::string> arguments = {"--server", Server()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        if (!c.roomPassword.empty()) {
            const auto file = home.Path() / (name + ".room");
            std::ofstream(file) << c.roomPassword << "\n";
            arguments.insert(arguments.end(), {"--room-password-file", file.string()});
        }
        ClientProcess client;
        ASSERT_TRUE(Start(client, name, arguments, Person(name, c.password)));
        EXPECT_EQ(client.Wait(), 1);
        EXPECT_NE(client.Output().find(c.printed), std::string::npos) << client.Output();
        EXPECT_TRUE(Clean(client.Errors())) << client.Errors();
    }
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    const char* printed;
    int exitCode;
};

// A command line that cannot be used ends with 2, a join that cannot be made with 1.
TEST_F(OrvantaProcessTest, CommandLinesThatCannotJoinSayWhyAndEndWithTheirCode) {
    const std::vector<CommandLineCase> cases = {
        {{}, "usage: orvanta", 2},
        {{"--help"}, "usage: orvanta", 0},
        {{"--server", "127.0.0.1:1", "--user", "demo1", "--password", "demo1-local"},
         "passwords are not taken from the command line",
         2},
        {{"--server", "127.0.0.1:1", "--anonymous", "--name", "x"}, "--anonymous needs --room", 2},
        {{"--server", "127.0.0.1:1", "--user", "demo1"}, "no password", 2},
        {{"--server", "127.0.0.1:1", "--anonymous", "--name", "x", "--room", "7"},
         "cannot connect to the front server",
         1},
        {{"--entrance", "127.0.0.1:1", "--anonymous", "--name", "x", "--room", "7"},
         "the entrance server cannot be reached",
         1},
    };
    int n = 0;
    for (const CommandLineCase& c : cases) {
        ClientProcess client;
        const std::string name = "case" + std::to_string(n++);
        ASSERT_TRUE(Start(client, name, c.arguments, Person(name)));
        client.CloseInput();
        EXPECT_EQ(client.Wait(), c.exitCode) << c.printed;
        EXPECT_NE(client.Output().find(c.printed), std::string::npos)
            << c.printed << "\n" << client.Output();
        EXPECT_TRUE(Clean(client.Errors())) << client.Errors();
    }
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Chat text and names from others carry control characters to the receiver's terminal only as
// escapes; text in any script stays as it is.
TEST_F(OrvantaProcessTest, TextFromOthersReachesTheTerminalWithItsControlCharactersEscaped) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));
    // A guest whose name clears the screen, with a C1 control (CSI), CJK and an emoji.
    const std::string name =
        "Zo\xc3\xab \xe4\xbc\x9a \xf0\x9f\x98\x80\x1b[2J\xc2\x9b" + std::string("0m");
    ClientProcess guest;
    ASSERT_TRUE(Start(guest, "guest",
                      {"--server", Server(), "--anonymous", "--name", name, "--room", "1001"},
                      Person("guest")));
    ASSERT_TRUE(guest.WaitFor("In the meeting.")) << guest.Output() << guest.Errors();
    ASSERT_TRUE(two.WaitFor("Zo\xc3\xab \xe4\xbc\x9a \xf0\x9f\x98\x80\\x1b[2J\\u009b0m ("))
        << two.Output();

    one.Send("\x1b]0;PWNED\x07 and \x1b[2J");
    const std::string shown = " (1001)] \\x1b]0;PWNED\\x07 and \\x1b[2J\n";
    ASSERT_TRUE(two.WaitFor("[Demo One" + shown)) << two.Output();
    ASSERT_TRUE(guest.WaitFor("[Demo One" + shown)) << guest.Output();
    // The sender's own line, under the name it logged in with.
    ASSERT_TRUE(one.WaitFor("[demo1" + shown)) << one.Output();
    guest.Send("hi \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x91\x8b");
    ASSERT_TRUE(two.WaitFor("] hi \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x91\x8b\n")) << two.Output();

    QuitAndEndCleanly({&one, &two, &guest});
    for (const ClientProcess* client : {&one, &two, &guest}) {
        for (const char* raw : {"\x1b", "\x07", "\xc2\x9b"}) {
            EXPECT_EQ(client->Output().find(raw), std::string::npos) << client->Output();
        }
    }
}

// A chat line too long for one frame is refused at once with the most characters a line may
// have; a line of that many of the characters that take most room (a quote is sent as "&quot;")
// arrives on both sides, one more is refused and sends nothing.
TEST_F(OrvantaProcessTest, AChatLineTooLongForAFrameIsRefusedAndTheLongestThatFitsArrives) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));
    one.Send(std::string(70000, 'x'));
    const std::string prefix = "The message is too long (at most ";
    ASSERT_TRUE(one.WaitFor(" characters).\n")) << one.Output().substr(0, 2000);
    const std::string& text = one.Output();
    const std::size_t most = std::stoul(text.substr(text.rfind(prefix) + prefix.size()));
    EXPECT_GT(most, 10800u);

    const std::string longest(most, '"');
    one.Send(longest);
    const std::string line = " (1001)] " + longest + "\n";
    ASSERT_TRUE(two.WaitFor("[Demo One" + line));
    ASSERT_TRUE(one.WaitFor("[demo1" + line));
    one.Send(longest + '"');
    ASSERT_TRUE(one.WaitFor(prefix + std::to_string(most) + " characters).\n"));
    one.Send("after");
    ASSERT_TRUE(two.WaitFor("[Demo One (1001)] after\n"));
    EXPECT_EQ(two.Output().find(longest + '"'), std::string::npos);
    EXPECT_EQ(two.Output().find("xxxxxxxxxx"), std::string::npos);
    QuitAndEndCleanly({&one, &two});
}

// A participant is told at once that a command needs the host; none of them reaches the server.
TEST_F(OrvantaProcessTest, CommandsForTheHostAreRefusedToAParticipantAndSendNothing) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));
    const std::pair<const char*, const char*> cases[] = {
        {"/lock", "Only the host can lock the room.\n"},
        {"/unlock", "Only the host can unlock the room.\n"},
        {"/admit 1001", "Only the host can let a knocking user in.\n"},
        {"/deny 1001", "Only the host can turn a knocking user away.\n"},
        {"/kick 1001", "Only the host can put a user out of the meeting.\n"},
        {"/layout 2", "Only the host can set the room's layout.\n"},
    };
    for (const auto& [line, refusal] : cases) {
        two.Send(line);
        ASSERT_TRUE(two.WaitFor(refusal)) << line << "\n" << two.Output();
    }
    // A request that does go out, after them.
    two.Send("/language en-US");
    ASSERT_TRUE(two.WaitFor("Asked the meeting server to set your language to en-US."));
    const std::vector<int> ids = HeardUntil(6540);
    ASSERT_FALSE(ids.empty());
    for (int id : {6504, 6506, 6510, 6513}) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
    }
    QuitAndEndCleanly({&one, &two});
}

// The server tells the user it puts out and closes the session right after: the user reads who
// did it, not that the connection was lost, and leaves the meeting once.
TEST_F(OrvantaProcessTest, AKickedUserReadsWhoPutThemOutAndLeavesTheMeetingOnce) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinTheDemoRoom(one, two));
    one.Send("/kick 1002");
    ASSERT_TRUE(two.WaitFor("You were put out of the meeting by Demo One (1001).\n"))
        << two.Output();
    ASSERT_TRUE(two.WaitFor("You left the meeting. Type /join to join again, /quit to end.\n"));
    ASSERT_TRUE(one.WaitFor("Demo Two (1002) was put out of the meeting by demo1 (1001).\n"))
        << one.Output();
    QuitAndEndCleanly({&one, &two});
    EXPECT_EQ(two.Output().find("The connection to the meeting server was lost."),
              std::string::npos)
        << two.Output();
    EXPECT_EQ(Occurrences(two.Output(), "You left the meeting."), 1u) << two.Output();
    // Being put out is no network drop: the client does not come back by itself.
    EXPECT_EQ(two.Output().find("rejoining"), std::string::npos) << two.Output();
}

// A script written all at once: /wait holds the lines after it until the meeting printed what it
// waits for, so /users finds the other person and the script quits only after its own chat line
// came back (named as the room knows the local user: by the name it logged in with).
TEST_F(OrvantaProcessTest, AScriptWaitsForTheMeetingInsteadOfRunningAhead) {
    ClientProcess two;
    ASSERT_TRUE(Start(two, "demo2", {"--server", Server(), "--user", "demo2", "--room", "1001"},
                      Person("demo2", "demo2-local")));
    ASSERT_TRUE(two.WaitFor("In the meeting.")) << two.Output() << two.Errors();
    ClientProcess one;
    ASSERT_TRUE(Start(one, "demo1", {"--server", Server(), "--user", "demo1", "--room", "1001"},
                      Person("demo1", "demo1-local")));
    for (const char* line :
         {"/wait Demo Two (", "/users", "/sleep 0.1", "hello", "/wait ] hello", "/quit"}) {
        one.Send(line);
    }
    one.CloseInput();
    EXPECT_EQ(one.Wait(), 0) << one.Output() << one.Errors();
    const std::string& out = one.Output();
    const std::size_t users = out.find("In the room:\n");
    const std::size_t own = out.find(" hello\n");
    const std::size_t end = out.find("Leaving the meeting and ending.");
    ASSERT_NE(users, std::string::npos) << out;
    EXPECT_NE(out.find("  demo1 (you), host\n", users), std::string::npos) << out;
    EXPECT_NE(out.find("  Demo Two, participant\n", users), std::string::npos) << out;
    ASSERT_NE(own, std::string::npos) << out;
    EXPECT_EQ(out.rfind("[demo1 (", own), out.rfind('\n', own) + 1) << out;
    EXPECT_LT(users, own) << out;
    EXPECT_LT(own, end) << out;
    ASSERT_TRUE(two.WaitFor("[Demo One (")) << two.Output();
    ASSERT_TRUE(two.WaitFor(")] hello\n")) << two.Output();
    QuitAndEndCleanly({&two});
}

// /wait works out of the meeting too: a script leaves, waits for the front frame, joins again and
// waits for the meeting, whose start must not hide the line it waits for.
TEST_F(OrvantaProcessTest, AScriptLeavesAndJoinsAgainWaitingForEachStep) {
    ClientProcess guest;
    ASSERT_TRUE(Start(guest, "guest",
                      {"--server", Server(), "--anonymous", "--name", "Visitor", "--room", "1001"},
                      Person("guest")));
    for (const char* line : {"/wait In the meeting.", "/leave", "/wait Type /join", "/join",
                             "/wait In the meeting.", "/users", "/quit"}) {
        guest.Send(line);
    }
    guest.CloseInput();
    EXPECT_EQ(guest.Wait(), 0) << guest.Output();
    const std::string& out = guest.Output();
    EXPECT_EQ(Occurrences(out, "In the meeting.\n"), 2u) << out;
    EXPECT_NE(out.find("  Visitor (you), participant\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("/wait gave up"), std::string::npos) << out;
    EXPECT_TRUE(Clean(guest.Errors())) << guest.Errors();
}

// A /wait that gives up says so; the script goes on and the program ends with 3.
TEST_F(OrvantaProcessTest, AScriptWhoseWaitGivesUpEndsWithThree) {
    ClientProcess guest;
    ASSERT_TRUE(Start(guest, "guest",
                      {"--server", Server(), "--anonymous", "--name", "Visitor", "--room", "1001"},
                      Person("guest")));
    guest.Send("/wait nobody says this 0.5");
    guest.Send("/quit");
    guest.CloseInput();
    EXPECT_EQ(guest.Wait(), 3) << guest.Output();
    EXPECT_NE(guest.Output().find("/wait gave up: no line with \"nobody says this\" came within "
                                  "0.5 seconds.\n"),
              std::string::npos)
        << guest.Output();
    EXPECT_NE(guest.Output().find("Leaving the meeting and ending."), std::string::npos);
    EXPECT_TRUE(Clean(guest.Errors())) << guest.Errors();
}

struct FailureCase {
    const char* what;
    std::map<std::string, std::string> environment;
    const char* box;
};

TEST_F(OrvantaProcessTest, StartupFailuresShowTheirBoxOnStandardErrorAndEndWithZero) {
    const std::vector<FailureCase> cases = {
        {"no documents folder", {{"HOME", ""}, {"XDG_DOCUMENTS_DIR", ""}},
         "Error: Can not find document folder!!!\n"},
        {"no temp folder",
         {{"XDG_DOCUMENTS_DIR", home.Path().string()}, {"TMPDIR", "/nonexistent/orvanta"}},
         "Error: Can not find user temp folder!!!\n"},
    };
    for (const FailureCase& c : cases) {
        ClientProcess client;
        ASSERT_TRUE(client.Start(ORVANTA_PATH, {}, c.environment, home.Path() / "failure.err"));
        EXPECT_EQ(client.Wait(), 0) << c.what;
        EXPECT_EQ(client.Errors(), c.box) << c.what;
    }
}

TEST_F(OrvantaProcessTest, AProgramFolderWithoutItsConfigurationCannotPreInit) {
    const auto folder = home.Path() / "bare";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ORVANTA_PATH, folder / "orvanta");
    ClientProcess client;
    ASSERT_TRUE(client.Start((folder / "orvanta").string(), {}, Person("bare"),
                             home.Path() / "bare.err"));
    EXPECT_EQ(client.Wait(), 0);
    EXPECT_EQ(client.Errors(), "Error: Can not PreInit!!!\n");
}

}  // namespace
