#pragma once

#include "base/CStr.h"
#include "base/FrameTypes.h"

// Keyboard editing of one part of a date-time, as "YYYY-MM-DD" (date part)
// or "hh:mm:ss" (time part): three segments, one of them active. Arrows
// step the active segment, digits type into it. The edited value always
// stays a valid date and time; a change of the date part keeps the day
// within the month and the day of week right.
class CDateTimeEditor {
  public:
    enum Part { DATE_PART, TIME_PART };
    static constexpr int kSegments = 3;

    explicit CDateTimeEditor(Part part) : m_part(part) {}

    Part part() const { return m_part; }
    // What the part shows; a segment being typed shows the digits so far.
    CStr text(const SYSTEMTIME& value) const;
    int active() const { return m_active; }
    int segmentStart(int segment) const;
    int segmentLength(int segment) const;

    // Choosing a segment ends any typing.
    void select(int segment);
    void selectAtChar(int index);
    bool selectNext();
    bool selectPrevious();

    // Steps the active segment by delta, wrapping within its range (years
    // stop at their limits). True when the value changed.
    bool step(SYSTEMTIME& value, int delta);
    // Takes one typed digit. The segment gets the number typed so far when
    // it is valid; a full segment moves on to the next one. True when the
    // value changed.
    bool typeDigit(SYSTEMTIME& value, int digit);
    // A separator ("-", ":" ...) moves to the next segment, unless typing
    // has just moved there, so "23:59" types as it reads.
    void typeSeparator();
    // Forgets digits that did not make a valid number.
    void endTyping();

  private:
    int fieldValue(const SYSTEMTIME& value, int segment) const;
    int fieldLow(int segment) const;
    int fieldHigh(const SYSTEMTIME& value, int segment) const;
    bool setField(SYSTEMTIME& value, int segment, int number) const;

    Part m_part;
    int m_active = 0;
    int m_typed = 0;       // the number typed into the active segment so far
    int m_typedDigits = 0; // 0 when not typing
    bool m_typingMovedOn = false;
};
