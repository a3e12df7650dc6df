/*
 * Builds a date and time picker from fields, arrow buttons and a drop-down calendar around one
 * value, m_value. The fields and the calendar get its address at construction, so code here that
 * writes the value refreshes the fields afterwards. Arrow presses are passed to a field's step(),
 * and a field's SEL_CHANGED is passed on by onFieldChanged(). A calendar pick is written here
 * directly. Notices to the picker's own target leave through notify().
 */
#include "FXDtp.h"

#include <initializer_list>

#include "FXDtpCalendar.h"
#include "base/DateTime.h"

// clang-format off
FXDEFMAP(FXDtp) FXDtpMap[] = {
    FXMAPFUNC(SEL_CHANGED, FXDtp::ID_DATE_FIELD, FXDtp::onFieldChanged),
    FXMAPFUNC(SEL_CHANGED, FXDtp::ID_TIME_FIELD, FXDtp::onFieldChanged),
    FXMAPFUNCS(SEL_COMMAND, FXDtp::ID_DATE_UP, FXDtp::ID_TIME_DOWN, FXDtp::onCmdStep),
    FXMAPFUNC(SEL_COMMAND, FXDtp::ID_CALENDAR, FXDtp::onCmdCalendar),
};
// clang-format on

FXIMPLEMENT(FXDtp, FXHorizontalFrame, FXDtpMap, ARRAYNUMBER(FXDtpMap))

namespace {

// This and the calendar button's width are taken out of the part's width, so a part with its
// buttons stays as wide as the caller asked.
constexpr FXint kStepButtonsWidth = 12;
constexpr FXint kCalendarButtonWidth = 14;

// A kind that is neither date nor time counts as both. The constructor passes the raw kind, so
// this must agree with how m_kind is set there.
FXint PartWidth(FXint kind, FXint dateWidth, FXint timeWidth) {
    return kind == FXDtp::KIND_DATE   ? dateWidth
           : kind == FXDtp::KIND_TIME ? timeWidth
                                      : dateWidth + timeWidth;
}

} // namespace

FXDtp::FXDtp(FXComposite* parent, FXint kind, FXObject* target, FXSelector message, FXuint options,
             FXint x, FXint y, FXint height, FXint dateWidth, FXint timeWidth)
    : FXHorizontalFrame(parent, options | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, x, y,
                        PartWidth(kind, dateWidth, timeWidth), height, 0, 0, 0, 0, 0, 0),
      m_kind(kind == KIND_DATE || kind == KIND_TIME ? kind : KIND_DATE_TIME),
      m_width(PartWidth(kind, dateWidth, timeWidth)) {
    setTarget(target);
    setSelector(message);
    GetLocalTime(m_value);
    if (m_kind != KIND_TIME) {
        // The calendar must exist before the menu button, which takes it as its popup.
        m_calendar = new FXDtpCalendar(this, &m_value, this, ID_CALENDAR);
        // The frame packs its children in order of creation: field, arrows, then calendar button.
        // With a dateWidth of 100 they get 74, 12 and 14 pixels.
        m_dateField = addPart(CDateTimeEditor::DATE_PART, dateWidth - kCalendarButtonWidth);
        m_calendarButton =
            new FXMenuButton(this, FXString::null, nullptr, m_calendar,
                             MENUBUTTON_DOWN | MENUBUTTON_ATTACH_RIGHT | FRAME_RAISED |
                                 FRAME_THICK | LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y,
                             0, 0, kCalendarButtonWidth, 0, 0, 0, 0, 0);
    }
    if (m_kind != KIND_DATE)
        m_timeField = addPart(CDateTimeEditor::TIME_PART, timeWidth);
}

FXDtp::~FXDtp() {
    delete m_calendar;
}

// A field and its up/down buttons, width pixels in all.
FXDtpField* FXDtp::addPart(CDateTimeEditor::Part part, FXint width) {
    bool date = part == CDateTimeEditor::DATE_PART;
    auto* field = new FXDtpField(this, part, &m_value, this, date ? ID_DATE_FIELD : ID_TIME_FIELD,
                                 FRAME_SUNKEN | FRAME_THICK | LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y,
                                 width - kStepButtonsWidth);
    auto* buttons = new FXVerticalFrame(this, LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y, 0, 0,
                                        kStepButtonsWidth, 0, 0, 0, 0, 0, 0, 0);
    // ARROW_REPEAT keeps sending the command while the button is held, so the value steps on.
    const FXuint style = ARROW_REPEAT | FRAME_RAISED | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y;
    // Both arrays are indexed by the part, 0 for the date and 1 for the time. The entries of a
    // part that is not built stay null.
    m_up[part] = new FXArrowButton(buttons, this, date ? ID_DATE_UP : ID_TIME_UP, ARROW_UP | style,
                                   0, 0, 0, 0, 0, 0, 0, 0);
    m_down[part] = new FXArrowButton(buttons, this, date ? ID_DATE_DOWN : ID_TIME_DOWN,
                                     ARROW_DOWN | style, 0, 0, 0, 0, 0, 0, 0, 0);
    return field;
}

FXint FXDtp::getDefaultWidth() {
    // The width fixed at construction, not one added up from the children.
    return m_width;
}

void FXDtp::enable() {
    FXHorizontalFrame::enable();
    // The toolkit's enable() acts on one window only. Two levels are walked because the arrow
    // buttons sit inside a vertical frame, not directly in the picker.
    for (FXWindow* child = getFirst(); child; child = child->getNext()) {
        child->enable();
        for (FXWindow* inner = child->getFirst(); inner; inner = inner->getNext())
            inner->enable();
    }
}

void FXDtp::disable() {
    FXHorizontalFrame::disable();
    // Must reach the same two levels as enable(), or some buttons would stay active.
    for (FXWindow* child = getFirst(); child; child = child->getNext()) {
        child->disable();
        for (FXWindow* inner = child->getFirst(); inner; inner = inner->getNext())
            inner->disable();
    }
}

bool FXDtp::getDateTime(SYSTEMTIME& out) const {
    out = m_value;
    return true;
}

bool FXDtp::setDateTime(const SYSTEMTIME* time) {
    if (!time)
        return false;
    // Only the parts shown are checked, yet the whole structure is copied below, so a picker for
    // the time alone also takes over a date it has not checked.
    if (m_kind != KIND_TIME && !IsValidDate(*time))
        return false;
    if (m_kind != KIND_DATE && !IsValidTime(*time))
        return false;
    m_value = *time;
    // That unchecked date may be invalid; the day of week is then left as given.
    if (IsValidDate(m_value))
        m_value.wDayOfWeek =
            static_cast<uint16_t>(DayOfWeek(m_value.wYear, m_value.wMonth, m_value.wDay));
    for (FXDtpField* field : {m_dateField, m_timeField}) {
        if (field)
            field->refresh();
    }
    return true;
}

FXArrowButton* FXDtp::getUpButton(CDateTimeEditor::Part part) const {
    return m_up[part];
}

FXArrowButton* FXDtp::getDownButton(CDateTimeEditor::Part part) const {
    return m_down[part];
}

void FXDtp::notify() {
    if (target)
        target->tryHandle(this, FXSEL(SEL_CHANGED, message), &m_value);
}

long FXDtp::onFieldChanged(FXObject*, FXSelector, void*) {
    notify();
    return 1;
}

long FXDtp::onCmdStep(FXObject*, FXSelector sel, void*) {
    FXSelector id = FXSELID(sel);
    // The message map sends the four ids from ID_DATE_UP to ID_TIME_DOWN here, so an id that is
    // not a date button is a time button. They must stay next to each other in the enum.
    FXDtpField* field = id == ID_DATE_UP || id == ID_DATE_DOWN ? m_dateField : m_timeField;
    if (!field)
        return 1;
    // No notice is sent from here: the picker relies on the field's SEL_CHANGED, which
    // onFieldChanged() passes on.
    field->step(id == ID_DATE_UP || id == ID_TIME_UP ? 1 : -1);
    field->setFocus();
    return 1;
}

long FXDtp::onCmdCalendar(FXObject*, FXSelector, void* ptr) {
    // Takes the drop-down off the screen before the focus returns to the field.
    m_calendarButton->handle(this, FXSEL(SEL_COMMAND, ID_UNPOST), nullptr);
    // Starting from the current value keeps the time of day through a pick of a new date.
    SYSTEMTIME picked = m_value;
    picked.wYear = static_cast<uint16_t>(m_calendar->shownYear());
    picked.wMonth = static_cast<uint16_t>(m_calendar->shownMonth());
    // The day number travels in the pointer itself, so ptr must not be dereferenced.
    picked.wDay = static_cast<uint16_t>(reinterpret_cast<FXival>(ptr));
    picked.wDayOfWeek = static_cast<uint16_t>(DayOfWeek(picked.wYear, picked.wMonth, picked.wDay));
    // Picking the day that is already set still refreshes the field, but sends no notice.
    bool changed = picked.wYear != m_value.wYear || picked.wMonth != m_value.wMonth ||
                   picked.wDay != m_value.wDay;
    // Stored before the refresh and the notice, because both work from m_value.
    m_value = picked;
    m_dateField->refresh();
    m_dateField->setFocus();
    if (changed)
        notify();
    return 1;
}
