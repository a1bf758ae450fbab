#pragma once

#include <string>
#include <string_view>

namespace WBASELIB {

// Wide text is UTF-16; limits counted in characters are UTF-16 code units.
using WString = std::u16string;
using WStringView = std::u16string_view;

// Compares two texts without regard to the case of the ASCII letters (role names, language
// codes).
inline bool EqualsNoCase(WStringView a, WStringView b) {
    if (a.size() != b.size()) {
        return false;
    }
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace WBASELIB
