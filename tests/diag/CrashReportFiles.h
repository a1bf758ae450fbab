#pragma once

// Reading what the crash handler leaves behind: the dated folders, the UTF-16LE report text.
#include <filesystem>
#include <string>
#include <vector>

#include "base/TextConv.h"
#include "support/PackedFiles.h"

namespace testsupport {

inline std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& folder,
                                                             const std::string& extension) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// The report's lines; every line must end in "\r\n".
inline std::vector<std::string> ReportLines(const std::filesystem::path& file) {
    const std::string bytes = ReadBytes(file);
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                             (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos;
         start = end + 2) {
        lines.push_back(WBASELIB::ToUtf8(text.substr(start, end - start)));
    }
    if (start != text.size()) {
        lines.push_back("<unterminated>" + WBASELIB::ToUtf8(text.substr(start)));
    }
    return lines;
}

// Whether `line` has the shape `pattern`: '~' stands for one upper-case hexadecimal digit, '%'
// for one decimal digit, a final '*' for any rest; every other character for itself.
inline bool MatchesShape(const std::string& line, const std::string& pattern) {
    std::size_t i = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p, ++i) {
        if (pattern[p] == '*' && p + 1 == pattern.size()) {
            return true;
        }
        if (i >= line.size()) {
            return false;
        }
        const char c = line[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (pattern[p] == '~'   ? !hex
            : pattern[p] == '%' ? !(c >= '0' && c <= '9')
                                : c != pattern[p]) {
            return false;
        }
    }
    return i == line.size();
}

inline std::string Repeat(char c, int count) {
    return std::string(static_cast<std::size_t>(count), c);
}

}  // namespace testsupport
