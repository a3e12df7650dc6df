/*
 * Drives CDateTimeEditor without a window: a test picks a segment, steps it or types digits and
 * separators, then reads the result back as text or from the SYSTEMTIME. The value belongs to the
 * test and is passed to step, typeDigit and text, while the editor keeps the active segment and
 * the digits typed so far. Segments count from 0: year, month, day for a date and hour, minute,
 * second for a time. Since the typing state lives in the editor, the order of calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "ui/dtp/CDateTimeEditor.h"

namespace {

SYSTEMTIME At(int year, int month, int day, int hour = 10, int minute = 20, int second = 30) {
    return MakeLocalTime(year, month, day, hour, minute, second);
}

struct StepCase {
    CDateTimeEditor::Part part;
    int segment;
    int delta;
    SYSTEMTIME before;
    const char* after; // the part's text afterwards
    // The result expected from step: false when the value stays as it was.
    bool changed;
};

TEST(DateTimeEditorTest, StepsWrapWithinTheirSegment) {
    using E = CDateTimeEditor;
    // A month step cuts the day to the new month's length: 31 January plus one gives 28 February.
    // Ten months from May make 5 + 10 = 15, which wraps past 12 to March with the year unchanged.
    // The year does not wrap; it stops at 1601 and 9999.
    const StepCase cases[] = {
        {E::DATE_PART, 2, 1, At(2026, 1, 31), "2026-01-01", true},
        {E::DATE_PART, 2, -1, At(2026, 3, 1), "2026-03-31", true},
        {E::DATE_PART, 1, 1, At(2026, 1, 31), "2026-02-28", true},
        {E::DATE_PART, 1, 1, At(2026, 12, 5), "2026-01-05", true},
        {E::DATE_PART, 0, 1, At(2024, 2, 29), "2025-02-28", true},
        {E::DATE_PART, 0, -1, At(1601, 1, 1), "1601-01-01", false},
        {E::DATE_PART, 0, 1, At(9999, 12, 31), "9999-12-31", false},
        {E::DATE_PART, 1, 10, At(2026, 5, 5), "2026-03-05", true},
        {E::TIME_PART, 0, 1, At(2026, 1, 1, 23, 0, 0), "00:00:00", true},
        {E::TIME_PART, 1, -1, At(2026, 1, 1, 8, 0, 0), "08:59:00", true},
        {E::TIME_PART, 2, 1, At(2026, 1, 1, 8, 0, 59), "08:00:00", true},
    };
    for (const StepCase& c : cases) {
        CDateTimeEditor editor(c.part);
        editor.select(c.segment);
        SYSTEMTIME value = c.before;
        EXPECT_EQ(c.changed, editor.step(value, c.delta)) << c.after;
        EXPECT_STREQ(c.after, editor.text(value).c_str());
    }
}

TEST(DateTimeEditorTest, DateChangesKeepTheDayOfWeekAndTheTime) {
    CDateTimeEditor editor(CDateTimeEditor::DATE_PART);
    SYSTEMTIME value = At(2026, 12, 14, 7, 8, 9);
    value.wMilliseconds = 250;
    editor.select(2);
    editor.step(value, 1);
    // The weekday has to follow the date; SYSTEMTIME counts it from Sunday as 0.
    EXPECT_EQ(2, value.wDayOfWeek); // Tuesday 15 December 2026
    EXPECT_EQ(7, value.wHour);
    EXPECT_EQ(8, value.wMinute);
    EXPECT_EQ(9, value.wSecond);
    EXPECT_EQ(250, value.wMilliseconds);
}

TEST(DateTimeEditorTest, TypedDigitsFillASegmentThenMoveOn) {
    CDateTimeEditor editor(CDateTimeEditor::DATE_PART);
    SYSTEMTIME value = At(2026, 12, 14);
    // A year shows its digits while typed and counts once it is a year.
    EXPECT_FALSE(editor.typeDigit(value, 2));
    EXPECT_STREQ("0002-12-14", editor.text(value).c_str());
    EXPECT_FALSE(editor.typeDigit(value, 0));
    EXPECT_FALSE(editor.typeDigit(value, 3));
    EXPECT_TRUE(editor.typeDigit(value, 0));
    EXPECT_EQ(2030, value.wYear);
    EXPECT_EQ(1, editor.active());
    // "0" is no month yet; "2" makes February, and no month starts with 2.
    EXPECT_FALSE(editor.typeDigit(value, 0));
    EXPECT_TRUE(editor.typeDigit(value, 2));
    EXPECT_EQ(2, value.wMonth);
    EXPECT_EQ(2, editor.active());
    // 29 is no day of February 2030: the 2 stays.
    EXPECT_TRUE(editor.typeDigit(value, 2));
    EXPECT_FALSE(editor.typeDigit(value, 9));
    EXPECT_STREQ("2030-02-02", editor.text(value).c_str());
    editor.select(1);
    EXPECT_TRUE(editor.typeDigit(value, 4)); // no month 4x: on to the day at once
    EXPECT_EQ(2, editor.active());
    EXPECT_STREQ("2030-04-02", editor.text(value).c_str());
}

TEST(DateTimeEditorTest, UnfinishedTypingIsDroppedWhenTheSegmentIsLeft) {
    CDateTimeEditor editor(CDateTimeEditor::DATE_PART);
    SYSTEMTIME value = At(2026, 12, 14);
    editor.typeDigit(value, 1);
    editor.typeDigit(value, 9);
    EXPECT_STREQ("0019-12-14", editor.text(value).c_str());
    editor.selectNext();
    EXPECT_STREQ("2026-12-14", editor.text(value).c_str());
    EXPECT_EQ(2026, value.wYear);
}

TEST(DateTimeEditorTest, TimeDigits) {
    CDateTimeEditor editor(CDateTimeEditor::TIME_PART);
    SYSTEMTIME value = At(2026, 1, 1, 10, 20, 30);
    // Six digits fill three segments without a separator, each full one handing over to the next:
    // 07, 45, 59.
    for (int digit : {0, 7, 4, 5, 5, 9})
        editor.typeDigit(value, digit);
    EXPECT_STREQ("07:45:59", editor.text(value).c_str());
    editor.select(0);
    EXPECT_TRUE(editor.typeDigit(value, 3)); // hour 3; no hour 3x
    EXPECT_EQ(1, editor.active());
}

TEST(DateTimeEditorTest, SeparatorAfterAFullSegmentIsSkipped) {
    CDateTimeEditor editor(CDateTimeEditor::TIME_PART);
    SYSTEMTIME value = At(2026, 1, 1, 10, 20, 30);
    editor.typeDigit(value, 2);
    editor.typeDigit(value, 3); // full: on to the minutes
    editor.typeSeparator();     // the ':' the operator types anyway
    EXPECT_EQ(1, editor.active());
    editor.typeSeparator(); // a second one moves on
    EXPECT_EQ(2, editor.active());
    editor.select(0);
    // A lone 1 could still become 10 to 19, so the hour stays active until the separator, and the
    // text then shows it as 01.
    editor.typeDigit(value, 1); // not full: the separator moves on
    editor.typeSeparator();
    EXPECT_EQ(1, editor.active());
    EXPECT_STREQ("01:20:30", editor.text(value).c_str());
}

TEST(DateTimeEditorTest, SegmentAtCharacter) {
    CDateTimeEditor date(CDateTimeEditor::DATE_PART);
    // One entry for each position in YYYY-MM-DD. A dash belongs to the segment before it, so 4 is
    // still the year and 7 the month; 10, just past the text, is the day.
    const int dateSegments[] = {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    for (int i = 0; i < 11; ++i) {
        date.selectAtChar(i);
        EXPECT_EQ(dateSegments[i], date.active()) << i;
    }
    CDateTimeEditor time(CDateTimeEditor::TIME_PART);
    time.selectAtChar(4);
    EXPECT_EQ(1, time.active());
    // A position far beyond the text lands on the last segment.
    time.selectAtChar(99);
    EXPECT_EQ(2, time.active());
}

} // namespace
