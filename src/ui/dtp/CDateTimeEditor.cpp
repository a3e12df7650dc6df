/*
 * Edits a date or a time that the caller owns: the object keeps only the active segment and the
 * digits typed so far. Steps and digits are held to the segment's range and written through
 * setField(), which also reports whether the value changed. Changing segment goes through
 * select(), which drops pending digits. typeDigit() and typeSeparator() share a flag, so a
 * separator that follows an automatic move does not move again.
 */
#include "CDateTimeEditor.h"

#include "base/DateTime.h"

namespace {

// Segment layout of "YYYY-MM-DD" and "hh:mm:ss".
const int kDateStart[CDateTimeEditor::kSegments] = {0, 5, 8};
const int kDateLength[CDateTimeEditor::kSegments] = {4, 2, 2};
const int kTimeStart[CDateTimeEditor::kSegments] = {0, 3, 6};

// Both ends are inclusive. In C++ the remainder of a negative offset is negative, so the span is
// added: month 0 in 1 to 12 has offset -1, which becomes 11 and gives 12.
int Wrap(int number, int low, int high) {
    int span = high - low + 1;
    int offset = (number - low) % span;
    return low + (offset < 0 ? offset + span : offset);
}

} // namespace

CStr CDateTimeEditor::text(const SYSTEMTIME& value) const {
    int shown[kSegments];
    // A half-typed number appears only in the text. Typing 2 and 0 over the year 2024 shows "0020"
    // while the value still holds 2024.
    for (int i = 0; i < kSegments; ++i)
        shown[i] = m_typedDigits > 0 && i == m_active ? m_typed : fieldValue(value, i);
    CStr out;
    if (m_part == DATE_PART)
        out.format("%04d-%02d-%02d", shown[0], shown[1], shown[2]);
    else
        out.format("%02d:%02d:%02d", shown[0], shown[1], shown[2]);
    return out;
}

int CDateTimeEditor::segmentStart(int segment) const {
    return m_part == DATE_PART ? kDateStart[segment] : kTimeStart[segment];
}

int CDateTimeEditor::segmentLength(int segment) const {
    return m_part == DATE_PART ? kDateLength[segment] : 2;
}

void CDateTimeEditor::select(int segment) {
    endTyping();
    m_active = segment < 0 ? 0 : segment >= kSegments ? kSegments - 1 : segment;
}

void CDateTimeEditor::selectAtChar(int index) {
    int segment = 0;
    // A separator belongs to the segment before it: in a date, index 4 is below 5 and selects the
    // year. A negative index selects the first segment.
    while (segment + 1 < kSegments && index >= segmentStart(segment + 1))
        ++segment;
    select(segment);
}

bool CDateTimeEditor::selectNext() {
    if (m_active + 1 >= kSegments) {
        endTyping();
        return false;
    }
    select(m_active + 1);
    return true;
}

bool CDateTimeEditor::selectPrevious() {
    if (m_active == 0) {
        endTyping();
        return false;
    }
    select(m_active - 1);
    return true;
}

bool CDateTimeEditor::step(SYSTEMTIME& value, int delta) {
    endTyping();
    int low = fieldLow(m_active), high = fieldHigh(value, m_active);
    int number = fieldValue(value, m_active) + delta;
    // Wrapping does not carry: hour 23 plus 1 becomes 0 and the date stays as it was.
    if (m_part == DATE_PART && m_active == 0)
        number = number < low ? low : number > high ? high : number;
    else
        number = Wrap(number, low, high);
    return setField(value, m_active, number);
}

// digit is the number 0 to 9, not its character code.
bool CDateTimeEditor::typeDigit(SYSTEMTIME& value, int digit) {
    m_typingMovedOn = false;
    m_typed = m_typed * 10 + digit;
    ++m_typedDigits;
    int high = fieldHigh(value, m_active);
    bool valid = m_typed >= fieldLow(m_active) && m_typed <= high;
    // A number out of range stays pending and leaves the value alone. A first 0 for the month is
    // below 1, and a 5 after it makes 5, which is stored.
    bool changed = valid && setField(value, m_active, m_typed);
    // Full once no further digit could give a valid number.
    if (m_typedDigits >= segmentLength(m_active) || m_typed * 10 > high) {
        if (!selectNext())
            endTyping();
        // Set after selectNext(), which clears the flag through endTyping().
        m_typingMovedOn = true;
    }
    return changed;
}

void CDateTimeEditor::typeSeparator() {
    // After "23" the minutes are already active, so ":" only clears the flag. After a single "2"
    // the hour is still waiting, and ":" does the moving.
    if (!m_typingMovedOn)
        selectNext();
    m_typingMovedOn = false;
}

void CDateTimeEditor::endTyping() {
    m_typed = 0;
    m_typedDigits = 0;
    m_typingMovedOn = false;
}

int CDateTimeEditor::fieldValue(const SYSTEMTIME& value, int segment) const {
    if (m_part == DATE_PART)
        return segment == 0 ? value.wYear : segment == 1 ? value.wMonth : value.wDay;
    return segment == 0 ? value.wHour : segment == 1 ? value.wMinute : value.wSecond;
}

int CDateTimeEditor::fieldLow(int segment) const {
    if (m_part == DATE_PART)
        return segment == 0 ? kFirstYear : 1;
    return 0;
}

int CDateTimeEditor::fieldHigh(const SYSTEMTIME& value, int segment) const {
    if (m_part == DATE_PART)
        return segment == 0   ? kLastYear
               : segment == 1 ? 12
                              : DaysInMonth(value.wYear, value.wMonth);
    return segment == 0 ? 23 : 59;
}

bool CDateTimeEditor::setField(SYSTEMTIME& value, int segment, int number) const {
    SYSTEMTIME before = value;
    uint16_t field = static_cast<uint16_t>(number);
    if (m_part == TIME_PART) {
        (segment == 0 ? value.wHour : segment == 1 ? value.wMinute : value.wSecond) = field;
    } else {
        (segment == 0 ? value.wYear : segment == 1 ? value.wMonth : value.wDay) = field;
        int days = DaysInMonth(value.wYear, value.wMonth);
        // Stepping from January 31 to February 2023 cuts the day to 28, and returning to January
        // leaves it at 28.
        if (value.wDay > days)
            value.wDay = static_cast<uint16_t>(days);
        // Worked out after the cut, because it depends on the final day. The comparison below
        // leaves it out, since it follows from the date.
        value.wDayOfWeek = static_cast<uint16_t>(DayOfWeek(value.wYear, value.wMonth, value.wDay));
    }
    return before.wYear != value.wYear || before.wMonth != value.wMonth ||
           before.wDay != value.wDay || before.wHour != value.wHour ||
           before.wMinute != value.wMinute || before.wSecond != value.wSecond;
}
