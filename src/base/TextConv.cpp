/*
 * Converts text between UTF-16, UTF-8 and a settable ANSI code set. UTF-8 and UTF-16 are encoded
 * and decoded by hand, one code point at a time, with U+FFFD for malformed units. The ANSI side
 * goes through UTF-8 and uses iconv unless the code page names UTF-8. The unbounded forms return
 * strings; the buffer forms check for a null source and copy the result through CopyOut under its
 * strict size rule. The code page name is process-wide state, read under its mutex on every ANSI
 * conversion.
 */
#include "base/TextConv.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace WBASELIB {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Emits one to four bytes chosen by range; for example U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6) and
// then 0xA9 (0x80 | 0x29). Both callers pass code points no greater than U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives
// 0xD83D from its high ten bits and 0xDE00 from its low ten.
void AppendUtf16(WString& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one code point at text[i], advancing i; malformed sequences give U+FFFD and skip one
// byte, overlong forms and surrogates included.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // The lead byte's pattern sets the number of continuation bytes, the payload bits and the
    // smallest value that form may encode; bytes 0x80 to 0xBF and 0xF8 and above match no pattern.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // Truncated sequence: fewer than `extra` bytes remain after the lead.
    if (i + extra >= text.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong, out-of-range and surrogate values are refused only after all bytes are read, yet
    // only the lead is skipped: C0 80 gives U+FFFD for C0 and another for the lone 0x80.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

struct CodePage {
    std::mutex mutex;
    std::string name = "UTF-8";
};

// A function-local static, so the name and its mutex exist on first use.
CodePage& AnsiPage() {
    static CodePage page;
    return page;
}

// Only these four spellings skip iconv; any other name, however close, goes to iconv_open.
bool IsUtf8Name(const std::string& name) {
    return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
}

// Converts with iconv between two code sets; none when the text cannot be converted.
std::optional<std::string> Iconv(const std::string& to, const std::string& from,
                                 std::string_view input) {
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Room for four output bytes per input byte plus 16. When the result needs more, or the input
    // holds a sequence the source code set rejects, iconv fails and none is returned.
    std::string out(input.size() * 4 + 16, '\0');
    std::vector<char> in(input.begin(), input.end());
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    std::size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    // outLeft is the unused tail, so this trims the output to the bytes written.
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::string> AnsiFromUtf8(std::string_view utf8) {
    const std::string page = GetAnsiCodePage();
    if (IsUtf8Name(page)) {
        return ToUtf8(FromUtf8(utf8));  // normalises malformed input the same way
    }
    return Iconv(page, "UTF-8", utf8);
}

std::optional<std::string> Utf8FromAnsi(std::string_view ansi) {
    const std::string page = GetAnsiCodePage();
    if (IsUtf8Name(page)) {
        // Under UTF-8 the ANSI text passes through unchanged; callers that decode it with FromUtf8
        // replace malformed bytes there.
        return std::string(ansi);
    }
    return Iconv("UTF-8", page, ansi);
}

// Copies a converted text with its terminator when it fits the buffer rule.
template <class Char>
int CopyOut(const std::basic_string<Char>& text, Char* dst, int dstUnits) {
    // The buffer must be strictly larger than the text plus terminator: "abc" needs 4, so a 4-unit
    // buffer fails and a 5-unit buffer gets 4 units and returns 4.
    const auto needed = static_cast<long long>(text.size()) + 1;
    if (!dst || needed >= dstUnits) {
        return 0;
    }
    std::memcpy(dst, text.data(), text.size() * sizeof(Char));
    dst[text.size()] = Char{};
    return static_cast<int>(needed);
}

}  // namespace

std::string ToUtf8(WStringView text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one joins into one code point: 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Any lone surrogate becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

WString FromUtf8(std::string_view text) {
    WString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        AppendUtf16(out, DecodeUtf8(text, i));
    }
    return out;
}

std::string ToAnsi(WStringView text) {
    // A failed conversion and an empty text both give an empty result.
    return AnsiFromUtf8(ToUtf8(text)).value_or(std::string());
}

WString FromAnsi(std::string_view text) {
    auto utf8 = Utf8FromAnsi(text);
    return utf8 ? FromUtf8(*utf8) : WString();
}

void SetAnsiCodePage(const std::string& codeSet) {
    std::lock_guard lock(AnsiPage().mutex);
    AnsiPage().name = codeSet.empty() ? "UTF-8" : codeSet;
}

std::string GetAnsiCodePage() {
    std::lock_guard lock(AnsiPage().mutex);
    return AnsiPage().name;
}

int WideToUtf8(const char16_t* src, char* dst, int dstBytes) {
    if (!src) {
        return 0;
    }
    return CopyOut(ToUtf8(src), dst, dstBytes);
}

int Utf8ToWide(const char* src, char16_t* dst, int dstUnits) {
    if (!src) {
        return 0;
    }
    return CopyOut(FromUtf8(src), dst, dstUnits);
}

int AnsiToWide(const char* src, char16_t* dst, int dstUnits) {
    if (!src) {
        return 0;
    }
    auto utf8 = Utf8FromAnsi(src);
    return utf8 ? CopyOut(FromUtf8(*utf8), dst, dstUnits) : 0;
}

int WideToAnsi(const char16_t* src, char* dst, int dstBytes) {
    if (!src) {
        return 0;
    }
    auto ansi = AnsiFromUtf8(ToUtf8(src));
    return ansi ? CopyOut(*ansi, dst, dstBytes) : 0;
}

int Utf8ToAnsi(const char* src, char* dst, int dstBytes) {
    if (!src) {
        return 0;
    }
    // Through a temporary UTF-16 copy of exact size, as the wide conversions do.
    auto ansi = AnsiFromUtf8(ToUtf8(FromUtf8(src)));
    return ansi ? CopyOut(*ansi, dst, dstBytes) : 0;
}

}  // namespace WBASELIB
