/*
 * Tests the conversion between calendar times and text, and the calendar arithmetic beside it. The
 * cases sit on the edges of the accepted range, such as leap days, hour 24 and the first and last
 * years.
 */
#include <gtest/gtest.h>

#include "base/DateTime.h"

TEST(DateTime, TextRoundTrip) {
    // The third field is the day of the week, here 3 although the date is a Saturday. Parsing has
    // to work it out from the date and return 6; the 42 milliseconds are not in the text and come
    // back as 0.
    SYSTEMTIME time{2026, 7, 3, 4, 13, 5, 9, 42};
    CStr text = FormatDateTime(time);
    EXPECT_STREQ("2026-07-04 13:05:09", text.c_str());
    SYSTEMTIME back{};
    ASSERT_TRUE(ParseDateTime(text.c_str(), back));
    EXPECT_EQ(2026, back.wYear);
    EXPECT_EQ(7, back.wMonth);
    EXPECT_EQ(6, back.wDayOfWeek); // a Saturday
    EXPECT_EQ(4, back.wDay);
    EXPECT_EQ(13, back.wHour);
    EXPECT_EQ(5, back.wMinute);
    EXPECT_EQ(9, back.wSecond);
    EXPECT_EQ(0, back.wMilliseconds);
}

TEST(DateTime, TextThatIsNoTimeIsRefused) {
    struct Case {
        const char* text;
        bool accepted;
    } const cases[] = {
        {"2026-7-4 1:2:3", true},
        {"2024-02-29 23:59:59", true},
        {"2025-02-29 10:00:00", false},
        {"2026-13-01 10:00:00", false},
        {"2026-01-01 24:00:00", false},
        {"2026-01-01 10:60:00", false},
        {"2026-01-01", false},
        {"", false},
        {"tomorrow", false},
        {"2026-01-01 -1:00:00", false},
        {"1600-12-31 00:00:00", false},
        {"9999-12-31 23:59:59", true},
    };
    for (const Case& c : cases) {
        // Filled with ones so that a refused text which still wrote the year is noticed.
        SYSTEMTIME out{1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(c.accepted, ParseDateTime(c.text, out)) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(1, out.wYear) << "left untouched: " << c.text;
        }
    }
}

// 1900 is divisible by 100 but not by 400 and so has no leap day, unlike 2000. A month outside the
// year has 0 days.
TEST(DateTime, DayOfWeekAndMonthLengths) {
    EXPECT_EQ(1, DayOfWeek(2026, 12, 14)); // Monday
    EXPECT_EQ(6, DayOfWeek(2000, 1, 1));   // Saturday
    EXPECT_EQ(1, DayOfWeek(1601, 1, 1));   // Monday
    EXPECT_EQ(29, DaysInMonth(2000, 2));
    EXPECT_EQ(28, DaysInMonth(1900, 2));
    EXPECT_EQ(29, DaysInMonth(2024, 2));
    EXPECT_EQ(30, DaysInMonth(2026, 11));
    EXPECT_EQ(0, DaysInMonth(2026, 13));
}
