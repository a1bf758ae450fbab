#pragma once

#include <cstdint>
#include <string>

#include "kx/IMediaProcessor.h"

namespace uiframework {

// Writes the last picture of a view as a PNG file. Answers the line the console prints: what was
// written, or why nothing was. `who` names whose picture it is ("Demo One's screen").
bool WriteViewSnapshot(kx::IVideoViewFrames* frames, uint32_t renderId, const std::string& file,
                       const std::string& who, std::string& line);

}  // namespace uiframework
