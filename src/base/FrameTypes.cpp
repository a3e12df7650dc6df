/*
 * Fills SYSTEMTIME from the clock or from given numbers and turns it into the C library's tm; none
 * of these functions checks ranges.
 */
#include "FrameTypes.h"

#include <ctime>

void GetLocalTime(SYSTEMTIME& out) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0: 124 and 2 stand for March 2024.
    out.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    out.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    out.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    out.wDay = static_cast<uint16_t>(local.tm_mday);
    out.wHour = static_cast<uint16_t>(local.tm_hour);
    out.wMinute = static_cast<uint16_t>(local.tm_min);
    out.wSecond = static_cast<uint16_t>(local.tm_sec);
    out.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

struct tm ToCalendarTime(const SYSTEMTIME& local) {
    struct tm fields = {};
    fields.tm_year = local.wYear - 1900;
    fields.tm_mon = local.wMonth - 1;
    fields.tm_mday = local.wDay;
    fields.tm_hour = local.wHour;
    fields.tm_min = local.wMinute;
    fields.tm_sec = local.wSecond;
    fields.tm_wday = local.wDayOfWeek;
    // A negative value tells mktime to work out daylight saving itself; 0 would claim standard
    // time.
    fields.tm_isdst = -1;
    return fields;
}

SYSTEMTIME MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME time{};
    // The casts keep the low 16 bits, so -1 becomes 65535.
    time.wYear = static_cast<uint16_t>(year);
    time.wMonth = static_cast<uint16_t>(month);
    time.wDay = static_cast<uint16_t>(day);
    time.wHour = static_cast<uint16_t>(hour);
    time.wMinute = static_cast<uint16_t>(minute);
    time.wSecond = static_cast<uint16_t>(second);
    return time;
}
