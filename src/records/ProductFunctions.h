#pragma once

#include <map>

#include "base/WString.h"

namespace meetingcore {

// One product function as the server sends it.
struct ProductFunctions {
    bool enabled = false;
    WBASELIB::WString dependOn;  // the enclosing function; empty at the top level
    std::map<WBASELIB::WString, WBASELIB::WString> params;
    friend bool operator==(const ProductFunctions&, const ProductFunctions&) = default;
};

using ProductFunctionsMap = std::map<WBASELIB::WString, ProductFunctions>;

}  // namespace meetingcore
