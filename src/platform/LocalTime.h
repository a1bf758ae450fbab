#pragma once

namespace platform {

struct CivilTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The local date and time now.
CivilTime LocalNow();

// The local time without the C library's time-zone code, for signal handlers: the offset from
// UTC is taken by CaptureLocalTimeOffset (normal code; again after a change of zone or season).
void CaptureLocalTimeOffset();
CivilTime LocalNowSafe();

}  // namespace platform
