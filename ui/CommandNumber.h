#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uiframework {

// A command's argument read as a whole number from 0 to `most` (digits only); none otherwise.
inline std::optional<uint32_t> CommandNumber(const std::string& text, uint32_t most = UINT32_MAX) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(text);
    return value > most ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(value));
}

// The words of a command's arguments, split at blanks.
inline std::vector<std::string> CommandWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace uiframework
