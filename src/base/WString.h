#pragma once

#include <string>
#include <string_view>

namespace WBASELIB {

// Wide text is UTF-16; limits counted in characters are UTF-16 code units.
using WString = std::u16string;
using WStringView = std::u16string_view;

}  // namespace WBASELIB
