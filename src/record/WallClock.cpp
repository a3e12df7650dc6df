/*
 * Gives the system clock and local calendar fields as the same count of 100-nanosecond units, so
 * the two can be compared directly.
 */
#include "WallClock.h"

#include <ctime>

int64_t UtcNow_100ns() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

bool LocalTimeToUtc_100ns(const SYSTEMTIME& local, int64_t& utc_100ns) {
    struct tm fields = ToCalendarTime(local);
    const time_t seconds = mktime(&fields);
    // mktime carries an out-of-range month into another year instead of failing, so the month is
    // checked separately.
    if (seconds == static_cast<time_t>(-1) || local.wMonth < 1 || local.wMonth > 12)
        return false;
    utc_100ns = static_cast<int64_t>(seconds) * 10000000 +
                static_cast<int64_t>(local.wMilliseconds) * 10000;
    return true;
}
