#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace testsupport {

// The XML text of one session-layer frame as a session manager was handed it: the flag byte
// (0 plain, 1 zlib) and the body. "(empty frame)" or "(bad frame)" when there is none.
inline std::string FrameText(const std::vector<uint8_t>& frame) {
    if (frame.empty()) {
        return "(empty frame)";
    }
    if (frame[0] == 0) {
        return std::string(frame.begin() + 1, frame.end());
    }
    std::string text(1 << 20, '\0');
    uLongf size = static_cast<uLongf>(text.size());
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, frame.data() + 1,
                   static_cast<uLong>(frame.size() - 1)) != Z_OK) {
        return "(bad frame)";
    }
    text.resize(size);
    return text;
}

}  // namespace testsupport
