#pragma once

#include <fx.h>

#include "base/FrameTypes.h"

// The drop-down month calendar of the date-time picker's date part. It opens
// on the month of the picker's value; the arrows page through the months and
// a click on a day tells the target SEL_COMMAND with the day (1 to 31) as
// data, in the month shown.
class FXDtpCalendar : public FXPopup {
    FXDECLARE(FXDtpCalendar)

  public:
    enum {
        ID_PREVIOUS_MONTH = FXPopup::ID_LAST,
        ID_NEXT_MONTH,
        ID_DAY,
        ID_LAST_DAY = ID_DAY + 41,
        ID_LAST
    };

    FXDtpCalendar(FXWindow* owner, const SYSTEMTIME* value, FXObject* target, FXSelector message);

    virtual void popup(FXWindow* grabTo, FXint x, FXint y, FXint w = 0, FXint h = 0);

    int shownYear() const { return m_year; }
    int shownMonth() const { return m_month; }
    // Shows another month; a day that is clicked then lies in it.
    void showMonth(int year, int month);
    // The button of a day of the shown month, null for another day.
    FXButton* dayButton(int day) const;

    long onCmdPreviousMonth(FXObject*, FXSelector, void*);
    long onCmdNextMonth(FXObject*, FXSelector, void*);
    long onCmdDay(FXObject*, FXSelector, void*);

  protected:
    FXDtpCalendar() = default;

  private:
    void fillDays();
    int firstCell() const;

    const SYSTEMTIME* m_value = nullptr; // the picker's value
    FXLabel* m_title = nullptr;
    FXButton* m_cells[42] = {};
    int m_year = 2000;
    int m_month = 1;
};
