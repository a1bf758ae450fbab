#pragma once

#include <cstdlib>

namespace fuzzsupport {

// A property every input must keep: a broken one stops the run with the input kept.
inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace fuzzsupport
