/*
 * Rewrites text for the terminal one character at a time. ASCII passes unless it is a C0 control
 * other than tab, or DEL. A well-formed UTF-8 sequence passes whole unless it decodes to a C1 code
 * point. A byte that starts no valid sequence is escaped alone, and the walk resumes at the next
 * byte. The wide overload converts to UTF-8 first.
 */
#include "TerminalText.h"

#include <cstdint>
#include <cstdio>

#include "base/TextConv.h"

namespace uiframework {
namespace {

// "\x1b" for a byte, "\u009b" for a C1 code point.
void AppendEscape(std::string& out, bool codePoint, unsigned value) {
    // The longest escape, backslash, u and four hex digits, takes six characters plus the
    // terminator.
    char text[8];
    if (codePoint) {
        std::snprintf(text, sizeof text, "\\u%04x", value);
    } else {
        std::snprintf(text, sizeof text, "\\x%02x", value);
    }
    out += text;
}

// The length of the well-formed UTF-8 sequence at `at` (shortest form, no surrogate, at most
// U+10FFFF) and its code point; 0 when the bytes there are not one.
std::size_t Sequence(std::string_view text, std::size_t at, uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    std::size_t length = 0;
    uint32_t least = 0;
    // Leads C0 and C1 are left out because a two-byte sequence with them could only encode code
    // points below 0x80, an overlong form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // `least` rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800, so it fails. F4
    // 90 80 80 decodes to 0x110000 and fails the upper bound.
    return codePoint < least || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

std::string Printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = static_cast<uint8_t>(utf8[at]);
        if (c < 0x80) {
            // ESC (0x1B) becomes \x1b, while tab and space pass unchanged.
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                AppendEscape(out, false, c);
            } else {
                out += static_cast<char>(c);
            }
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        const std::size_t length = Sequence(utf8, at, codePoint);
        // Only the lead byte is escaped, so the bytes after it are examined afresh; a lone 0xFF
        // becomes \xff.
        if (length == 0) {
            AppendEscape(out, false, c);
            ++at;
        } else if (codePoint <= 0x9F) {
            AppendEscape(out, true, codePoint);
            at += length;
        } else {
            out.append(utf8, at, length);
            at += length;
        }
    }
    return out;
}

std::string Printable(WBASELIB::WStringView text) {
    return Printable(WBASELIB::ToUtf8(text));
}

}  // namespace uiframework
