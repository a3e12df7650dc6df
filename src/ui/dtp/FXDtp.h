#pragma once

#include <fx.h>

#include "FXDtpField.h"
#include "base/FrameTypes.h"

class FXDtpCalendar;

// Date-time picker: one local date-time value shown as a date part
// ("YYYY-MM-DD", with up/down buttons and a drop-down month calendar) and a
// time part ("hh:mm:ss", with up/down buttons). Kind 1 shows the date only,
// kind 2 the time only, kind 3 both; a part that is not shown keeps what
// was last set. Every change the operator makes is sent to the target once,
// as SEL_CHANGED with the picker's message and a pointer to the value.
class FXDtp : public FXHorizontalFrame {
    FXDECLARE(FXDtp)

  public:
    enum Kind { KIND_DATE = 1, KIND_TIME = 2, KIND_DATE_TIME = 3 };
    enum {
        ID_DATE_FIELD = FXHorizontalFrame::ID_LAST,
        ID_TIME_FIELD,
        ID_DATE_UP,
        ID_DATE_DOWN,
        ID_TIME_UP,
        ID_TIME_DOWN,
        ID_CALENDAR,
        ID_LAST
    };

    // The width is dateWidth + timeWidth (kind 3), dateWidth (kind 1) or
    // timeWidth (kind 2); width and height are fixed. The value starts as
    // the local time of construction.
    FXDtp(FXComposite* parent, FXint kind, FXObject* target, FXSelector message, FXuint options,
          FXint x, FXint y, FXint height, FXint dateWidth, FXint timeWidth);
    virtual ~FXDtp();

    virtual FXint getDefaultWidth();
    // Enable and disable act on the parts and their buttons too.
    virtual void enable();
    virtual void disable();

    // Always true: the parts cannot hold an invalid value.
    bool getDateTime(SYSTEMTIME& out) const;
    // False, with nothing changed, for null or when a shown part is not a
    // valid date (years 1601 to 9999) or time. The day of week is taken
    // from the date. Sends no notice.
    bool setDateTime(const SYSTEMTIME* time);

    // The parts and their buttons; null for a part the kind does not show.
    FXDtpField* getDateField() const { return m_dateField; }
    FXDtpField* getTimeField() const { return m_timeField; }
    FXArrowButton* getUpButton(CDateTimeEditor::Part part) const;
    FXArrowButton* getDownButton(CDateTimeEditor::Part part) const;
    FXMenuButton* getCalendarButton() const { return m_calendarButton; }
    FXDtpCalendar* getCalendar() const { return m_calendar; }

    long onFieldChanged(FXObject*, FXSelector, void*);
    long onCmdStep(FXObject*, FXSelector, void*);
    long onCmdCalendar(FXObject*, FXSelector, void*);

  protected:
    FXDtp() = default;

  private:
    FXDtpField* addPart(CDateTimeEditor::Part part, FXint width);
    void notify();

    SYSTEMTIME m_value{};
    FXint m_kind = KIND_DATE_TIME;
    FXint m_width = 0;
    FXDtpField* m_dateField = nullptr;
    FXDtpField* m_timeField = nullptr;
    FXArrowButton* m_up[2] = {};
    FXArrowButton* m_down[2] = {};
    FXMenuButton* m_calendarButton = nullptr;
    FXDtpCalendar* m_calendar = nullptr; // owned: a popup is no child window
};
