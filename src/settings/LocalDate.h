#pragma once

#include "base/FrameTypes.h"

// Calendar arithmetic of the proleptic Gregorian calendar used by the
// stored date-times and the date-time picker.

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
