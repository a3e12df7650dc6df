/*
 * Converts between the system clock, calendar fields, the stored text and 100-nanosecond counts.
 * Parsing builds the fields, checks them against the calendar and then adds the day of week. The
 * conversion to universal time goes through the C library and so depends on the process's time
 * zone. Building or formatting a time does not validate it.
 */
#include "DateTime.h"

#include <cstdio>
#include <ctime>

void GetLocalTime(SYSTEMTIME& out) {
    // One clock reading supplies both seconds and milliseconds, so the two belong together.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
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
    fields.tm_isdst = -1;
    return fields;
}

SYSTEMTIME MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME time{};
    time.wYear = static_cast<uint16_t>(year);
    time.wMonth = static_cast<uint16_t>(month);
    time.wDay = static_cast<uint16_t>(day);
    time.wHour = static_cast<uint16_t>(hour);
    time.wMinute = static_cast<uint16_t>(minute);
    time.wSecond = static_cast<uint16_t>(second);
    return time;
}

bool IsLeapYear(int year) {
    // 1900 is no leap year, 2000 is one.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A bad month gets 0 days, so IsValidDate refuses any day in it.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Sakamoto's method.
int DayOfWeek(int year, int month, int day) {
    static const int kOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the previous year, which puts the leap day at its end. For
    // 2024-03-01 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday. The
    // month must be 1 to 12, as it indexes the table.
    if (month < 3)
        year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + kOffset[month - 1] + day) % 7;
}

bool IsValidDate(const SYSTEMTIME& time) {
    return time.wYear >= kFirstYear && time.wYear <= kLastYear && time.wDay >= 1 &&
           time.wDay <= DaysInMonth(time.wYear, time.wMonth);
}

bool IsValidTime(const SYSTEMTIME& time) {
    return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

CStr FormatDateTime(const SYSTEMTIME& time) {
    CStr text;
    text.format("%4d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay, time.wHour,
                time.wMinute, time.wSecond);
    return text;
}

bool ParseDateTime(const char* text, SYSTEMTIME& out) {
    int year, month, day, hour, minute, second;
    if (!text ||
        sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;
    // A sign fits in the field width, so "-5" reads as a number; it is refused before narrowing to
    // 16 bits would turn it into 65531.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;
    SYSTEMTIME time = MakeLocalTime(year, month, day, hour, minute, second);
    // A date the picker cannot show is no schedule time.
    if (!IsValidDate(time) || !IsValidTime(time))
        return false;
    time.wDayOfWeek = static_cast<uint16_t>(DayOfWeek(year, month, day));
    out = time;
    return true;
}

int64_t UtcNow_100ns() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

bool LocalTimeToUtc_100ns(const SYSTEMTIME& local, int64_t& utc_100ns) {
    struct tm fields = ToCalendarTime(local);
    const time_t seconds = mktime(&fields);
    // mktime would carry month 13 into the next year, so the month is checked on the untouched
    // input. Its error value -1 also stands for the last second before 1970, which is therefore
    // refused too.
    if (seconds == static_cast<time_t>(-1) || local.wMonth < 1 || local.wMonth > 12)
        return false;
    // 250 ms add 2,500,000 units.
    utc_100ns = static_cast<int64_t>(seconds) * 10000000 +
                static_cast<int64_t>(local.wMilliseconds) * 10000;
    return true;
}
