#include "Console.h"
#include "ConsoleFakes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace uiframework {
namespace {

using namespace std::chrono_literals;

// A console over two pipes: the test types into one and reads what is printed from the other.
class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        console = std::make_unique<Console>(in[0], out[1]);
    }
    void TearDown() override {
        console.reset();
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    void Type(const std::string& text) {
        ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    Console::LineSink Collect(const std::string& who) {
        return [this, who](const std::optional<std::string>& line) {
            std::lock_guard lock(mutex);
            seen.push_back(who + ":" + (line ? *line : "<end>"));
            changed.notify_all();
        };
    }
    bool WaitSeen(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return seen.size() >= count; });
    }

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    std::unique_ptr<Console> console;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
};

TEST_F(ConsoleTest, LinesWaitForATakerAndKeepTheirOrderAcrossTakers) {
    console->StartReader();
    Type("one\r\ntwo\nthr");
    std::this_thread::sleep_for(50ms);
    // The first taker hands over to a second after one line.
    console->SetSink([this](const std::optional<std::string>& line) {
        Collect("a")(line);
        console->SetSink(Collect("b"));
    });
    ASSERT_TRUE(WaitSeen(2));
    Type("ee\n");
    close(in[1]);
    in[1] = -1;
    ASSERT_TRUE(WaitSeen(4));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:one", "b:two", "b:three", "b:<end>"}));
}

TEST_F(ConsoleTest, TheEndOfTheInputWaitsForTheNextTakerToo) {
    console->StartReader();
    close(in[1]);
    in[1] = -1;
    std::this_thread::sleep_for(50ms);
    console->SetSink(Collect("late"));
    ASSERT_TRUE(WaitSeen(1));
    EXPECT_EQ(seen[0], "late:<end>");
}

TEST_F(ConsoleTest, PrintWritesWholeLines) {
    console->Print("hello");
    char buffer[16] = {};
    ASSERT_EQ(read(out[0], buffer, sizeof(buffer)), 6);
    EXPECT_EQ(std::string(buffer), "hello\n");
    EXPECT_FALSE(console->InputIsTerminal());
    EXPECT_FALSE(console->ReadSecret("password: ").has_value());  // not a terminal: no prompt
}

struct ScriptCase {
    const char* line;
    std::optional<std::chrono::milliseconds> limit;  // none: refused
    std::optional<std::string> text;
};

TEST(ScriptStepTest, SleepAndWaitAreReadOrRefusedWithAReason) {
    const ScriptCase cases[] = {
        {"/sleep 2", 2000ms, std::nullopt},
        {"/sleep 0.25", 250ms, std::nullopt},
        {"/sleep", std::nullopt, std::nullopt},
        {"/sleep soon", std::nullopt, std::nullopt},
        {"/sleep -1", std::nullopt, std::nullopt},
        {"/sleep 3601", std::nullopt, std::nullopt},
        {"/wait hello", ScriptStep::kDefaultWait, "hello"},
        {"/wait  is in the room.  5", 5000ms, "is in the room."},
        {"/wait vote 1", 1000ms, "vote"},
        {"/wait \"vote 1\"", ScriptStep::kDefaultWait, "vote 1"},
        {"/wait \"vote 1\" 2.5", 2500ms, "vote 1"},
        {"/wait 5", ScriptStep::kDefaultWait, "5"},
        {"/wait", std::nullopt, std::nullopt},
        {"/wait \"open", std::nullopt, std::nullopt},
        {"/wait \"x\" later", std::nullopt, std::nullopt},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(ScriptStep::IsScriptLine(c.line));
        std::string error;
        const std::optional<ScriptStep> step = ScriptStep::Parse(c.line, error);
        ASSERT_EQ(step.has_value(), c.limit.has_value()) << error;
        if (step) {
            EXPECT_EQ(step->limit, *c.limit);
            EXPECT_EQ(step->text, c.text);
        } else {
            EXPECT_NE(error, "");
        }
    }
    for (const char* line : {"/sleepy", "/waiting for you", "sleep 2", " /wait x", "/users"}) {
        EXPECT_FALSE(ScriptStep::IsScriptLine(line)) << line;
    }
}

TEST(TranscriptTest, AFoundLineAndThoseBeforeItAreTakenTheRestStays) {
    Transcript transcript;
    transcript.Add("one\ntwo ready\nthree");
    transcript.Add("four ready");
    EXPECT_TRUE(transcript.Await("ready"));  // "two ready"
    EXPECT_TRUE(transcript.Await("three"));  // after it
    EXPECT_FALSE(transcript.Await("two"));   // gone with "two ready"; awaited from now on
    EXPECT_FALSE(transcript.Arrived());
    EXPECT_TRUE(transcript.Add("five\nat last two\nsix"));
    EXPECT_TRUE(transcript.Arrived());
    EXPECT_FALSE(transcript.Arrived());
    EXPECT_FALSE(transcript.Await("five"));  // taken with "at last two"
    EXPECT_FALSE(transcript.StopAwaiting());
    EXPECT_TRUE(transcript.Await("six"));
    // A mark forgets the lines kept, not the text awaited.
    EXPECT_FALSE(transcript.Await("seven"));
    transcript.Mark();
    EXPECT_TRUE(transcript.Add("seven"));
    EXPECT_TRUE(transcript.Arrived());
    EXPECT_FALSE(transcript.Await("eight"));
    EXPECT_FALSE(transcript.StopAwaiting());
    EXPECT_FALSE(transcript.Add("eight"));
    transcript.Mark();
    EXPECT_FALSE(transcript.Await("eight"));
    EXPECT_FALSE(transcript.StopAwaiting());
    // The oldest lines go once the kept text is too long.
    transcript.Add("oldest");
    transcript.Add(std::string(Transcript::kMaxBytes, 'x'));
    EXPECT_FALSE(transcript.Await("oldest"));
}

// A script's lines after /wait reach their taker only once a printed line holds the text.
TEST_F(ConsoleTest, LinesAfterAWaitWaitUntilAPrintedLineHoldsItsText) {
    std::atomic<bool> printed{false};
    std::atomic<bool> early{false};
    console->SetSink([&](const std::optional<std::string>& line) {
        if (line && *line == "after" && !printed) {
            early = true;
        }
        Collect("a")(line);
    });
    console->StartReader();
    Type("before\n/wait is ready 60\nafter\n");
    ASSERT_TRUE(WaitSeen(1));
    std::this_thread::sleep_for(50ms);
    printed = true;
    console->Print("the room is ready");
    ASSERT_TRUE(WaitSeen(2));
    EXPECT_FALSE(early);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:before", "a:after"}));
    EXPECT_EQ(console->GetExitCode(), kExitOk);
}

// A line printed just before the /wait counts, once: the next /wait looks only at what came
// after it, gives up after its time, says so and makes the client's exit code 3; the lines after
// it and the end of the input still come.
TEST_F(ConsoleTest, AWaitSeesAnEarlierLineOnceAndAWaitThatGivesUpSetsTheExitCode) {
    console->Print("Demo Two (1002) is in the room.");
    console->SetSink(Collect("a"));
    console->StartReader();
    Type("/wait is in the room.\nfirst\n/wait is in the room. 0.2\nsecond\n");
    close(in[1]);
    in[1] = -1;
    ASSERT_TRUE(WaitSeen(3));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<std::string>{"a:first", "a:second", "a:<end>"}));
    }
    EXPECT_EQ(console->GetExitCode(), kExitWaitFailed);
    // Printed before the line after it was handed on.
    const std::string printed = ReadPrinted(out[0]);
    EXPECT_NE(printed.find("/wait gave up: no line with \"is in the room.\" came "
                                 "within 0.2 seconds.\n"),
              std::string::npos)
        << printed;
}

// /sleep holds the next line back for its time, also while nobody takes lines; a script command
// that cannot be read says why and holds nothing back.
TEST_F(ConsoleTest, SleepHoldsTheNextLineBackAndAWrongScriptCommandSaysWhy) {
    console->StartReader();
    const auto typed = std::chrono::steady_clock::now();
    Type("/sleep 0.3\nlater\n/wait\nlast\n");
    console->SetSink(Collect("a"));
    ASSERT_TRUE(WaitSeen(2));
    EXPECT_GE(std::chrono::steady_clock::now() - typed, 300ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:later", "a:last"}));
    EXPECT_EQ(ReadPrinted(out[0]), "/wait needs a text to wait for: /wait TEXT [SECONDS].\n");
    EXPECT_EQ(console->GetExitCode(), kExitOk);
}

TEST(ConsoleExitCodeTest, TheFirstFailureKeepsItsCode) {
    Console console(-1, -1);
    EXPECT_EQ(console.GetExitCode(), kExitOk);
    console.SetExitCode(kExitOk);
    console.SetExitCode(kExitWaitFailed);
    console.SetExitCode(kExitJoinFailed);
    EXPECT_EQ(console.GetExitCode(), kExitWaitFailed);
}

}  // namespace
}  // namespace uiframework
