#pragma once

#include <string_view>

namespace platform {

// An error box with one OK button and no owner. Here the caption and the text go to standard
// error as one line ("Error: Can not ..."), which the person at the terminal sees.
void ShowMessageBox(std::string_view text, std::string_view caption);

}  // namespace platform
