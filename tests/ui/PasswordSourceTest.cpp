/*
 * Checks where a password is looked for: first a file the caller names, then an environment
 * variable, then an interactive prompt. Resolve fills the error string when none of them yields
 * one. The fixture's prompt answers a fixed value and counts its calls, so a test can show the
 * prompt was never reached. TearDown unsets the variable so one test's value does not reach the
 * next.
 */
#include "PasswordSource.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/TempDir.h"

namespace uiframework {
namespace {

constexpr const char* kVariable = "ORVANTA_TEST_PASSWORD";

class PasswordSourceTest : public testing::Test {
protected:
    void TearDown() override { unsetenv(kVariable); }

    // A prompt that answers `typed` and counts its calls.
    PasswordSource::Prompt Prompt(std::optional<std::string> typed) {
        // The lambda holds this for the counter, so the prompt must not outlive the fixture.
        return [this, typed](const std::string&) {
            ++prompts;
            return typed;
        };
    }

    testsupport::TempDir dir;
    int prompts = 0;
};

TEST_F(PasswordSourceTest, AFileComesFirstThenTheEnvironmentThenThePrompt) {
    const auto file = dir.Path() / "password";
    // Only the first line is taken, without its carriage return: the expectation below drops both
    // it and "second line".
    std::ofstream(file) << "from-file\r\nsecond line\n";
    setenv(kVariable, "from-environment", 1);
    std::string error;
    EXPECT_EQ(PasswordSource::Resolve(file.string(), kVariable, Prompt("typed"), "password", error),
              "from-file");
    EXPECT_EQ(PasswordSource::Resolve("", kVariable, Prompt("typed"), "password", error),
              "from-environment");
    unsetenv(kVariable);
    EXPECT_EQ(PasswordSource::Resolve("", kVariable, Prompt("typed"), "password", error), "typed");
    EXPECT_EQ(prompts, 1);
}

// An unreadable file does not fall back to the variable, and the prompt is never asked.
TEST_F(PasswordSourceTest, AnUnreadableFileIsAnErrorNotAFallBack) {
    setenv(kVariable, "from-environment", 1);
    std::string error;
    const auto missing = (dir.Path() / "missing").string();
    EXPECT_FALSE(PasswordSource::Resolve(missing, kVariable, Prompt("typed"), "password", error));
    EXPECT_NE(error.find(missing), std::string::npos);
    EXPECT_EQ(prompts, 0);
}

TEST_F(PasswordSourceTest, WithoutATerminalOrAnotherSourceTheErrorNamesTheWays) {
    std::string error;
    EXPECT_FALSE(PasswordSource::Resolve("", kVariable, Prompt(std::nullopt), "password", error));
    EXPECT_NE(error.find("--password-file"), std::string::npos);
    EXPECT_NE(error.find(kVariable), std::string::npos);
    // An empty variable is no password.
    setenv(kVariable, "", 1);
    // A set but empty variable counts as absent.
    EXPECT_FALSE(PasswordSource::Resolve("", kVariable, Prompt(std::nullopt), "password", error));
}

}  // namespace
}  // namespace uiframework
