/*
 * Finds a password from the first source that yields one: the first line of a named file, then a
 * non-empty environment variable, then the caller's prompt. When none yields one, it answers none
 * and explains in `error`.
 */
#include "PasswordSource.h"

#include <cstdlib>
#include <fstream>

namespace uiframework {

std::optional<std::string> PasswordSource::ReadFirstLine(const std::string& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // Dropping a trailing carriage return makes a file with CRLF endings give the same password.
    // An empty file gives an empty string, not none.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> PasswordSource::Resolve(const std::string& file, const char* variable,
                                                   const Prompt& prompt, const std::string& what,
                                                   std::string& error) {
    // A given file decides alone: if it cannot be read, the variable and the prompt are not tried.
    if (!file.empty()) {
        auto line = ReadFirstLine(file);
        if (!line) {
            error = "cannot read the " + what + " file " + file;
        }
        return line;
    }
    if (variable) {
        if (const char* value = std::getenv(variable); value && *value) {
            return std::string(value);
        }
    }
    if (prompt) {
        if (auto typed = prompt(what + ": ")) {
            return typed;
        }
    }
    error = "no " + what + ": give a file with --password-file, set " +
            std::string(variable ? variable : "ORVANTA_PASSWORD") + ", or run on a terminal";
    return std::nullopt;
}

}  // namespace uiframework
