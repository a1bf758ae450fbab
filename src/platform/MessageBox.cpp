/*
 * Writes the caption, a colon and the text to standard error as one flushed line.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <string>

namespace platform {

void ShowMessageBox(std::string_view text, std::string_view caption) {
    std::string line(caption);
    line += ": ";
    line += text;
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
