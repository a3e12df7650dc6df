/*
 * Draws a month as a grid of 42 day buttons and turns a click into a day number for the target.
 * The picker's value is read through a pointer and not written here, so it must outlive the
 * calendar. Paging and opening both go through showMonth, which clamps the month, sets the title
 * and refills the grid. firstCell ties days to cells in both directions: fillDays and dayButton go
 * from day to cell, onCmdDay goes back from cell to day.
 */
#include "FXDtpCalendar.h"

#include "base/DateTime.h"

// clang-format off
FXDEFMAP(FXDtpCalendar) FXDtpCalendarMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDtpCalendar::ID_PREVIOUS_MONTH, FXDtpCalendar::onCmdPreviousMonth),
    FXMAPFUNC(SEL_COMMAND, FXDtpCalendar::ID_NEXT_MONTH, FXDtpCalendar::onCmdNextMonth),
    FXMAPFUNCS(SEL_COMMAND, FXDtpCalendar::ID_DAY, FXDtpCalendar::ID_LAST_DAY,
               FXDtpCalendar::onCmdDay),
};
// clang-format on

FXIMPLEMENT(FXDtpCalendar, FXPopup, FXDtpCalendarMap, ARRAYNUMBER(FXDtpCalendarMap))

namespace {

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
// Weeks start on Monday.
const char* const kDayNames[7] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

} // namespace

FXDtpCalendar::FXDtpCalendar(FXWindow* owner, const SYSTEMTIME* value, FXObject* target,
                             FXSelector message)
    : FXPopup(owner, POPUP_VERTICAL | FRAME_RAISED | FRAME_THICK), m_value(value) {
    setTarget(target);
    setSelector(message);
    auto* header = new FXHorizontalFrame(this, LAYOUT_FILL_X, 0, 0, 0, 0, 2, 2, 2, 2);
    new FXArrowButton(header, this, ID_PREVIOUS_MONTH,
                      ARROW_LEFT | ARROW_REPEAT | FRAME_RAISED | FRAME_THICK | LAYOUT_FIX_WIDTH |
                          LAYOUT_FILL_Y,
                      0, 0, 18, 0);
    m_title = new FXLabel(header, "", nullptr, LAYOUT_FILL_X | JUSTIFY_CENTER_X);
    new FXArrowButton(header, this, ID_NEXT_MONTH,
                      ARROW_RIGHT | ARROW_REPEAT | FRAME_RAISED | FRAME_THICK | LAYOUT_FIX_WIDTH |
                          LAYOUT_FILL_Y,
                      0, 0, 18, 0);
    auto* grid =
        new FXMatrix(this, 7, MATRIX_BY_COLUMNS | LAYOUT_FILL_X, 0, 0, 0, 0, 2, 2, 2, 2, 0, 0);
    for (const char* name : kDayNames)
        new FXLabel(grid, name, nullptr, LAYOUT_FILL_X | JUSTIFY_CENTER_X);
    // Six rows are enough: a month starts at cell 6 at the latest, so day 31 falls at most in cell
    // 36. The ids run from ID_DAY to ID_LAST_DAY, the range the message map sends to onCmdDay.
    for (int i = 0; i < 42; ++i)
        m_cells[i] = new FXButton(grid, "", nullptr, this, ID_DAY + i,
                                  BUTTON_TOOLBAR | FRAME_RAISED | LAYOUT_FILL_X | JUSTIFY_CENTER_X,
                                  0, 0, 0, 0, 3, 3, 1, 1);
    // Filled now, so that the size known before the first drop-down is right.
    showMonth(m_value->wYear, m_value->wMonth);
}

void FXDtpCalendar::popup(FXWindow* grabTo, FXint x, FXint y, FXint w, FXint h) {
    // Drops any paging from the last time and marks the current day, before the window appears.
    showMonth(m_value->wYear, m_value->wMonth);
    FXPopup::popup(grabTo, x, y, w, h);
}

void FXDtpCalendar::showMonth(int year, int month) {
    // Both numbers are clamped, so kMonthNames is indexed from 0 to 11 even when the value holds a
    // month of 0.
    m_year = year < kFirstYear ? kFirstYear : year > kLastYear ? kLastYear : year;
    m_month = month < 1 ? 1 : month > 12 ? 12 : month;
    m_title->setText(FXStringFormat("%s %d", kMonthNames[m_month - 1], m_year));
    fillDays();
}

// Monday is column 0.
int FXDtpCalendar::firstCell() const {
    // Turns a week counted from Sunday as 0 into one counted from Monday: a month starting on
    // Wednesday gives (3 + 6) % 7 = 2, so two blank cells come first.
    return (DayOfWeek(m_year, m_month, 1) + 6) % 7;
}

void FXDtpCalendar::fillDays() {
    int first = firstCell();
    int days = DaysInMonth(m_year, m_month);
    bool shownIsValue = m_value->wYear == m_year && m_value->wMonth == m_month;
    for (int i = 0; i < 42; ++i) {
        // With first = 2, cell 0 gives day -1 and cell 2 gives day 1; numbers outside the month
        // become blank, disabled buttons.
        int day = i - first + 1;
        bool inMonth = day >= 1 && day <= days;
        m_cells[i]->setText(inMonth ? FXStringVal(day) : FXString());
        if (inMonth)
            m_cells[i]->enable();
        else
            m_cells[i]->disable();
        m_cells[i]->setState(inMonth && shownIsValue && day == m_value->wDay ? STATE_ENGAGED
                                                                             : STATE_UP);
    }
}

FXButton* FXDtpCalendar::dayButton(int day) const {
    int cell = firstCell() + day - 1;
    // Checked before the array is indexed, since another day could point to a blank cell or
    // outside the grid.
    if (day < 1 || day > DaysInMonth(m_year, m_month))
        return nullptr;
    return m_cells[cell];
}

long FXDtpCalendar::onCmdPreviousMonth(FXObject*, FXSelector, void*) {
    if (m_month > 1)
        showMonth(m_year, m_month - 1);
    else if (m_year > kFirstYear)
        showMonth(m_year - 1, 12);
    return 1;
}

long FXDtpCalendar::onCmdNextMonth(FXObject*, FXSelector, void*) {
    if (m_month < 12)
        showMonth(m_year, m_month + 1);
    else if (m_year < kLastYear)
        showMonth(m_year + 1, 1);
    return 1;
}

long FXDtpCalendar::onCmdDay(FXObject*, FXSelector sel, void*) {
    // The inverse of dayButton: with firstCell() = 2, cell 10 is day 9. The number travels in the
    // pointer itself, and the target can read its month from shownYear and shownMonth.
    int day = FXSELID(sel) - ID_DAY - firstCell() + 1;
    if (day >= 1 && day <= DaysInMonth(m_year, m_month) && target)
        target->tryHandle(this, FXSEL(SEL_COMMAND, message), reinterpret_cast<void*>(FXival(day)));
    return 1;
}
