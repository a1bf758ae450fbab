#pragma once

#include <string>
#include <string_view>

#include "base/WString.h"

namespace WBASELIB {

// Conversions into fixed buffers between UTF-16, UTF-8 and the ANSI code page. Each returns the
// number of units written including the terminator, or 0 on failure. A conversion writes nothing
// and fails when the converted text with its terminator does not fit in strictly fewer units
// than the buffer holds: a buffer of n units takes at most n - 2 characters. A missing source
// or buffer fails too. Malformed input becomes U+FFFD.
int AnsiToWide(const char* src, char16_t* dst, int dstUnits);
int WideToAnsi(const char16_t* src, char* dst, int dstBytes);
int WideToUtf8(const char16_t* src, char* dst, int dstBytes);
int Utf8ToWide(const char* src, char16_t* dst, int dstUnits);
int Utf8ToAnsi(const char* src, char* dst, int dstBytes);

// Unbounded forms for the program's own use.
std::string ToUtf8(WStringView text);
WString FromUtf8(std::string_view text);
std::string ToAnsi(WStringView text);
WString FromAnsi(std::string_view text);

// The ANSI code page is a platform setting: UTF-8 unless another iconv code set is named.
void SetAnsiCodePage(const std::string& codeSet);
std::string GetAnsiCodePage();

}  // namespace WBASELIB
