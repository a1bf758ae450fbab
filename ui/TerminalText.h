#pragma once

#include <string>
#include <string_view>

#include "base/WString.h"

namespace uiframework {

// Text that comes from outside (a peer, a server) as the terminal may show it. Control
// characters are written as escapes: C0 but tab and DEL as "\x1b", C1 (U+0080 to U+009F) as
// "\u009b", and bytes that are not UTF-8 as "\xNN". So a peer can neither move the cursor,
// retitle or clear the terminal nor start a line of its own. Everything else, valid UTF-8 of
// any script and emoji included, stays as it is.
std::string Printable(std::string_view utf8);
std::string Printable(WBASELIB::WStringView text);

}  // namespace uiframework
