#pragma once

#include <cstdint>
#include <ctime>

#include "CStr.h"
#include "FrameTypes.h"

// Local dates and times: the clock, calendar arithmetic of the proleptic
// Gregorian calendar, the stored text form and wall-clock instants.

// The current local date and time with milliseconds.
void GetLocalTime(SYSTEMTIME& out);

// A local time from its calendar fields; day of week and milliseconds 0.
SYSTEMTIME MakeLocalTime(int year, int month, int day, int hour, int minute, int second);

// The calendar fields of a local time for the C time functions; daylight
// saving left to the zone's rule for that date.
struct tm ToCalendarTime(const SYSTEMTIME& local);

bool IsLeapYear(int year);
// 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month);
// 0 = Sunday ... 6 = Saturday.
int DayOfWeek(int year, int month, int day);

// Years are limited to what "%4d" writes back: 1601 to 9999.
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 9999;

bool IsValidDate(const SYSTEMTIME& time);
bool IsValidTime(const SYSTEMTIME& time);

// Date-times are stored as "YYYY-MM-DD hh:mm:ss" local time.
CStr FormatDateTime(const SYSTEMTIME& time);
// All six numbers must be there; day of week follows from the date and
// milliseconds are 0. False leaves out untouched.
bool ParseDateTime(const char* text, SYSTEMTIME& out);

// Coordinated universal time as 100-nanosecond units since 1970-01-01.
int64_t UtcNow_100ns();

// A local date and time (as the date-time pickers give it) in the same form.
// False when the fields do not make a time.
bool LocalTimeToUtc_100ns(const SYSTEMTIME& local, int64_t& utc_100ns);
