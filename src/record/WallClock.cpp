#include "WallClock.h"

#include <ctime>

int64_t UtcNow_100ns() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

bool LocalTimeToUtc_100ns(const SYSTEMTIME& local, int64_t& utc_100ns) {
    struct tm fields = {};
    fields.tm_year = local.wYear - 1900;
    fields.tm_mon = local.wMonth - 1;
    fields.tm_mday = local.wDay;
    fields.tm_hour = local.wHour;
    fields.tm_min = local.wMinute;
    fields.tm_sec = local.wSecond;
    fields.tm_isdst = -1; // the zone's rule for that date decides
    const time_t seconds = mktime(&fields);
    if (seconds == static_cast<time_t>(-1) || local.wMonth < 1 || local.wMonth > 12)
        return false;
    utc_100ns = static_cast<int64_t>(seconds) * 10000000 +
                static_cast<int64_t>(local.wMilliseconds) * 10000;
    return true;
}
