#pragma once

#include <optional>

#include "base/WString.h"

namespace meetingcore {

// The process-wide table of permission names: a permission is named by its index. Index 0 is
// empty, 1 to 91 are the built-in names, names first seen from the server are appended.
class PermissionNameTable {
public:
    static constexpr int kBuiltInCount = 92;  // with the empty index 0

    // Rebuilds the table with the built-in names only.
    static void Reset();
    // The index of a name, appending it when absent.
    static int IndexOf(WBASELIB::WStringView name);
    // The name; none for an index outside the table or an empty name.
    static std::optional<WBASELIB::WString> NameOf(int index);
    static int Size();
};

}  // namespace meetingcore
