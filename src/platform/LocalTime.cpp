/*
 * Gives the local time in two ways: LocalNow through localtime_r, and LocalNowSafe from the
 * realtime clock plus a UTC offset captured beforehand and held in an atomic. LocalNowSafe turns
 * days into a date with CivilFromDays. It returns UTC until CaptureLocalTimeOffset has run.
 */
#include "platform/LocalTime.h"

#include <time.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<long> g_offsetSeconds{0};

// Days since 1970-01-01 to a civil date (proleptic Gregorian), by Howard Hinnant's method.
void CivilFromDays(long long z, int& year, int& month, int& day) {
    // Shifts day 0 to 0000-03-01, so that each counted year ends with February and a leap day
    // falls last.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 is March, and 10 and 11 are January and February of the next
    // civil year.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

CivilTime LocalNow() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

void CaptureLocalTimeOffset() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    g_offsetSeconds.store(local.tm_gmtoff);
}

CivilTime LocalNowSafe() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long seconds = static_cast<long long>(now.tv_sec) + g_offsetSeconds.load();
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need this step: -1 second gives days -1
    // and rest 86399, which is 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

}  // namespace platform
