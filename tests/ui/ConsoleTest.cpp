#include "Console.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
}  // namespace uiframework
