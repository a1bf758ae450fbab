#pragma once

#include <cstdint>

namespace meetingcore {

// The kind of a manual roll call; passed between the participants unchanged.
using ManualRollCallType = int32_t;

}  // namespace meetingcore
