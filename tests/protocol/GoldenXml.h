#pragma once

#include <functional>
#include <ostream>
#include <string>

#include <tinyxml.h>

#include "base/XmlUtil.h"

namespace goldentest {

// Runs a writer on an empty "cmd" element and answers the compact text it produced, or
// "(not written)" when the writer refused.
inline std::string Write(const std::function<bool(TiXmlElement*)>& writer) {
    TiXmlElement cmd("cmd");
    if (!writer(&cmd)) {
        return "(not written)";
    }
    return WBASELIB::XmlToCompactString(cmd);
}

struct GoldenCase {
    const char* name;
    std::function<bool(TiXmlElement*)> write;
    const char* xml;
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace goldentest
