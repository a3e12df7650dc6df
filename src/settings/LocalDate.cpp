/*
 * Answers calendar questions by plain arithmetic on the numbers passed in, with no clock or time
 * zone involved; the date check builds on the month lengths, which build on the leap year rule.
 */
#include "LocalDate.h"

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Sakamoto's method.
int DayOfWeek(int year, int month, int day) {
    static const int kOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so a leap day takes effect from March on.
    // For 1 March 2024 the sum is 2024+506-20+5+2+1 = 2518, and 2518 % 7 is 5, a Friday. The month
    // must be 1 to 12, as it indexes the table.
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
