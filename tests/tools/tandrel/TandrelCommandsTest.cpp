// The helper program's command line and the commands it answers, against a fake client.
#include <string>
#include <vector>

#include "TandrelSupport.h"

namespace tandreltest {
namespace {

// Each case runs the helper with its arguments and expects an exit status and a piece of the
// output. Ports 0 and 70000 fall outside what a TCP port can be, and the double-dash "--port" is
// refused just like a malformed number.
TEST(TandrelCommandLineTest, HelpAndUnusableArguments) {
    testsupport::TempDir dir;
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: tandrel -port N"},
        {{}, 2, "usage: tandrel -port N"},
        {{"-port"}, 2, "usage"},
        {{"-port", "12x"}, 2, "usage"},
        {{"-port", "0"}, 2, "usage"},
        {{"-port", "70000"}, 2, "usage"},
        {{"--port", "9088"}, 2, "usage"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {TANDREL_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const fs::path log = dir.Path() / "out.txt";
        // The old output is removed, so text from the previous case cannot satisfy the search.
        fs::remove(log);
        Child child(arguments, log);
        const auto status = child.Wait(10s);
        // Wait returns no value if the child has not ended within the timeout.
        ASSERT_TRUE(status.has_value()) << arguments.size();
        EXPECT_EQ(*status, c.status) << (c.arguments.empty() ? "" : c.arguments[0]);
        EXPECT_NE(ReadFile(log).find(c.says), std::string::npos) << ReadFile(log);
    }
}

TEST(TandrelSessionTest, EndsWhenNoClientListens) {
    testsupport::TempDir dir;
    // FreePort gives a port that no client connects to. The helper must give up on its own within
    // 15 seconds, with status 0 and "no session" in its log.
    Child child({TANDREL_PATH, "-port", std::to_string(FreePort())}, dir.Path() / "log.txt");
    const auto status = child.Wait(15s);
    ASSERT_TRUE(status.has_value()) << "the helper did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(ReadFile(dir.Path() / "log.txt").find("tandrel: no session"), std::string::npos);
}

TEST_F(TandrelTest, EndsWhenTheClientClosesTheSession) {
    StartHelper();
    client_.Close();
    const auto status = helper_->Wait(10s);
    ASSERT_TRUE(status.has_value()) << "the helper stays after the session closed";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(LogText().find("ended"), std::string::npos) << LogText();
}

// Over 3.5 seconds, with each wait allowed 2 seconds, one record time per second yields 3 to 5
// messages. RecordTime is 0 because no recording was started.
TEST_F(TandrelTest, RecordTimeComesEverySecondAndIsZeroWithoutARecording) {
    StartHelper();
    const auto start = std::chrono::steady_clock::now();
    int count = 0;
    while (std::chrono::steady_clock::now() - start < 3500ms) {
        const auto time = client_.NextRecordTime(2s);
        ASSERT_TRUE(time.has_value()) << "a second passed without a record time";
        EXPECT_EQ(time->Int("RecordTime"), 0);
        ++count;
    }
    EXPECT_GE(count, 3);
    EXPECT_LE(count, 5);
}

TEST_F(TandrelTest, InputsGetHandlesAndAreRemovedByThem) {
    StartHelper();
    std::vector<int> handles;
    // The third request repeats user 1001 and is the only one sent with 1 as the last argument.
    // Every answer must carry a positive handle that differs from all earlier ones, even for the
    // repeated user.
    for (int user : {1001, 1002, 1001}) {
        client_.Send(AddInput(7, user, 2, user == 1001 && !handles.empty() ? 1 : 0));
        const auto answer = client_.WaitFor(4357);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->Int("Result"), 0);
        EXPECT_EQ(answer->Int("UserID"), user);
        EXPECT_EQ(answer->Int("MediaType"), 2);
        EXPECT_GT(answer->Int("InputHandle"), 0);
        for (int earlier : handles)
            EXPECT_NE(answer->Int("InputHandle"), earlier);
        handles.push_back(answer->Int("InputHandle"));
    }
    // Removing the middle handle (user 1002) is answered under 4358, and the answer echoes that
    // handle.
    client_.Send(Cmd(4102).Field("ContextID", 7).Field("InputID", handles[1]));
    auto removed = client_.WaitFor(4358);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->Int("Result"), 0);
    EXPECT_EQ(removed->Int("InputHandle"), handles[1]);

    // Removing the same handle a second time must fail.
    client_.Send(Cmd(4102).Field("ContextID", 7).Field("InputID", handles[1]));
    removed = client_.WaitFor(4358);
    ASSERT_TRUE(removed.has_value());
    EXPECT_NE(removed->Int("Result"), 0) << "a handle that is gone";

    // A handle is not handed out twice, even after its input went.
    client_.Send(AddInput(7, 1003, 2, 0));
    const auto again = client_.WaitFor(4357);
    ASSERT_TRUE(again.has_value());
    for (int earlier : handles)
        EXPECT_NE(again->Int("InputHandle"), earlier);
}

TEST_F(TandrelTest, MalformedAndUnknownCommandsAreTracedAndChangeNothing) {
    StartHelper();
    // These texts cover a non-XML string, an unclosed element, a wrong root, a missing id, a
    // non-numeric id, unknown ids, a non-numeric field and command 4105. Only the sending is
    // checked here; none of them gets an answer awaited.
    for (const char* text :
         {"not xml at all", "<cmd>", "<other id=\"4101\"/>", "<cmd/>", "<cmd id=\"4101x\"/>",
          "<cmd id=\"99999\"/>", "<cmd id=\"5000\"/>",
          "<cmd id=\"4100\"><WaveChannels val=\"many\"/></cmd>", "<cmd id=\"4105\"/>"})
        ASSERT_TRUE(client_.Send(std::string(text)));

    // Commands with missing fields are answered as failures.
    client_.Send(Cmd(4098));
    auto operation = client_.WaitFor(4354);
    ASSERT_TRUE(operation.has_value());
    EXPECT_NE(operation->Int("Result"), 0);

    client_.Send(Cmd(4096).Field("HasVideo", 0).Field("HasAudio", 1));
    auto record = client_.WaitFor(4352);
    ASSERT_TRUE(record.has_value()) << "no answer to a start without RecordPath";
    EXPECT_NE(record->Int("Result"), 0);

    client_.Send(Cmd(4101).Field("ContextID", 1).Field("MediaType", 2));
    auto input = client_.WaitFor(4357);
    ASSERT_TRUE(input.has_value());
    EXPECT_NE(input->Int("Result"), 0) << "an input without UserID";

    client_.Send(Cmd(4103).Field("ContextID", 3));
    // Even a failed answer carries the ContextID back.
    auto push = client_.WaitFor(4356);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->Int("ContextID"), 3);
    EXPECT_NE(push->Int("Result"), 0) << "a push without address and canvas";

    // The helper still works as before.
    client_.Send(AddInput(1, 5, 2, 0));
    input = client_.WaitFor(4357);
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->Int("Result"), 0);
    EXPECT_TRUE(client_.NextRecordTime(2s).has_value());
    // Wait(0ms) returning no value means the helper is still running.
    EXPECT_FALSE(helper_->Wait(0ms).has_value()) << "the helper ended";

    const std::string log = LogText();
    EXPECT_NE(log.find("tandrel: a message is dropped: the text is not XML"), std::string::npos)
        << log;
    EXPECT_NE(log.find("tandrel: command 5000 is not known"), std::string::npos) << log;
    EXPECT_NE(log.find("not a 16-bit number"), std::string::npos) << log;
    // Command 4105 must not appear anywhere in the log.
    EXPECT_EQ(log.find("4105"), std::string::npos) << "a heart beat is no fault";
}

// Nothing listens on the FreePort address, so the push must fail within 20 seconds. The log must
// still show the address up to the '?' but never the key after it.
TEST_F(TandrelTest, APushThatCannotConnectIsAFailureAndItsKeyStaysOutOfTheLog) {
    StartHelper();
    Cmd push(4103);
    push.Field("ContextID", 12).Field("OutPutFrameRate", 25).Field("VideoQualityLevel", 2);
    // Cmd::Add returns the element it creates, so OutUrl is nested inside OutUrlList.
    Cmd::Add(*Cmd::Add(push.Root(), "OutUrlList"), "OutUrl",
             "rtmp://127.0.0.1:" + std::to_string(FreePort()) + "/live/x?key=hunter2secret");
    auto* canvas = Cmd::Add(push.Root(), "CanvasSize");
    Cmd::Add(*canvas, "Width", "320");
    Cmd::Add(*canvas, "Height", "180");
    push.Field("IsHaveAudioStream", 0);
    client_.Send(push);
    const auto answer = client_.WaitFor(4356, 20s);
    ASSERT_TRUE(answer.has_value()) << LogText();
    EXPECT_EQ(answer->Int("ContextID"), 12);
    EXPECT_NE(answer->Int("Result"), 0);
    const std::string log = LogText();
    EXPECT_NE(log.find("/live/x?"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2secret"), std::string::npos) << log;
}

}  // namespace
}  // namespace tandreltest
