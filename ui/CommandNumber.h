#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace uiframework
