#pragma once

#include <functional>
#include <optional>
#include <string>

namespace uiframework {

// Where a password comes from, first that has one: a file named by an option (its first line),
// the environment variable, a prompt without echo on the terminal. Never the command line.
class PasswordSource {
public:
    static constexpr const char* kEnvironmentVariable = "ORVANTA_PASSWORD";

    using Prompt = std::function<std::optional<std::string>(const std::string& prompt)>;

    // The password, or none with the reason in `error`. `file` empty: no file given.
    static std::optional<std::string> Resolve(const std::string& file, const char* variable,
                                              const Prompt& prompt, const std::string& what,
                                              std::string& error);
    // The first line of a file (without its end); none when it cannot be read.
    static std::optional<std::string> ReadFirstLine(const std::string& file);
};

}  // namespace uiframework
