/*
 * Shows one part of a date-time value as a line of text and lets the user change it segment by
 * segment. The editor member holds the active segment and the typing state, while the value stays
 * with its owner and is passed to the editor on each call. Keys, wheel and step end in changed,
 * which redraws and reports a real change to the target. Moves between segments and clicks touch
 * the editor alone, so they redraw without a report. Painting and click handling both measure the
 * text from textX, and must keep doing so to agree on where a character lies.
 */
#include "FXDtpField.h"

#include <fxkeys.h>

// clang-format off
FXDEFMAP(FXDtpField) FXDtpFieldMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXDtpField::onPaint),
    FXMAPFUNC(SEL_KEYPRESS, 0, FXDtpField::onKeyPress),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, FXDtpField::onLeftBtnPress),
    FXMAPFUNC(SEL_MOUSEWHEEL, 0, FXDtpField::onMouseWheel),
    FXMAPFUNC(SEL_FOCUSIN, 0, FXDtpField::onFocusIn),
    FXMAPFUNC(SEL_FOCUSOUT, 0, FXDtpField::onFocusOut),
};
// clang-format on

FXIMPLEMENT(FXDtpField, FXFrame, FXDtpFieldMap, ARRAYNUMBER(FXDtpFieldMap))

FXDtpField::FXDtpField(FXComposite* parent, CDateTimeEditor::Part part, SYSTEMTIME* value,
                       FXObject* target, FXSelector message, FXuint options, FXint width)
    : FXFrame(parent, options, 0, 0, width, 0, 2, 2, 1, 1), m_editor(part), m_value(value),
      m_width(width) {
    // isEnabled reads this flag; without it the key, click and wheel handlers would turn their
    // events away.
    flags |= FLAG_ENABLED;
    setTarget(target);
    setSelector(message);
    m_font = getApp()->getNormalFont();
    setBackColor(getApp()->getBackColor());
}

void FXDtpField::create() {
    FXFrame::create();
    // The font has to exist before its text can be measured for the layout, for painting or for a
    // click.
    m_font->create();
}

bool FXDtpField::canFocus() const {
    return true;
}

FXint FXDtpField::getDefaultWidth() {
    // Fixed at construction, so the layout does not shift when the text gets longer or shorter.
    return m_width;
}

FXint FXDtpField::getDefaultHeight() {
    // With a font height of 14 and a border of 2, the padding of 1 above and below gives 14 + 1 +
    // 1 + 4 = 20.
    return m_font->getFontHeight() + padtop + padbottom + (border << 1);
}

void FXDtpField::enable() {
    if (isEnabled())
        return;
    FXFrame::enable();
    update();
}

void FXDtpField::disable() {
    if (!isEnabled())
        return;
    FXFrame::disable();
    update();
}

void FXDtpField::step(int delta) {
    changed(m_editor.step(*m_value, delta));
}

void FXDtpField::refresh() {
    m_editor.endTyping();
    update();
}

// Redraws, and tells the target when the value changed.
void FXDtpField::changed(bool valueChanged) {
    // Done even when the value stayed the same, as a typed digit may alter the editor's state
    // alone.
    update();
    if (valueChanged && target)
        target->tryHandle(this, FXSEL(SEL_CHANGED, message), m_value);
}

FXint FXDtpField::textX() const {
    return border + padleft;
}

long FXDtpField::onPaint(FXObject*, FXSelector, void* ptr) {
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    dc.setForeground(isEnabled() ? backColor : baseColor);
    dc.fillRectangle(border, border, width - (border << 1), height - (border << 1));
    drawFrame(dc, 0, 0, width, height);
    dc.setFont(m_font);
    FXString text(m_editor.text(*m_value).c_str());
    FXint x = textX();
    FXint y = (height - m_font->getFontHeight()) / 2 + m_font->getFontAscent();
    // The text is drawn in three pieces around the active segment. If that starts at 3 and is 2
    // long in a text of 10, the pieces are 3, 2 and 5 characters; drawPiece moves x on, so each
    // starts where the last one ended.
    int start = m_editor.segmentStart(m_editor.active());
    int length = m_editor.segmentLength(m_editor.active());
    bool marked = hasFocus() && isEnabled();
    drawPiece(dc, text, 0, start, x, y, false);
    drawPiece(dc, text, start, length, x, y, marked);
    drawPiece(dc, text, start + length, text.length() - start - length, x, y, false);
    return 1;
}

void FXDtpField::drawPiece(FXDCWindow& dc, const FXString& text, FXint from, FXint count, FXint& x,
                           FXint y, bool selected) {
    // The first piece is empty when the first segment is active, and the last one when nothing
    // follows the active segment.
    if (count <= 0)
        return;
    FXint pieceWidth = m_font->getTextWidth(text.text() + from, count);
    if (selected) {
        dc.setForeground(getApp()->getSelbackColor());
        dc.fillRectangle(x, border + 1, pieceWidth, height - (border << 1) - 2);
    }
    FXColor colour = selected      ? getApp()->getSelforeColor()
                     : isEnabled() ? getApp()->getForeColor()
                                   : getApp()->getShadowColor();
    // Set after the highlight is filled, because the fill leaves the selection's background as the
    // drawing colour.
    dc.setForeground(colour);
    dc.drawText(x, y, text.text() + from, count);
    x += pieceWidth;
}

namespace {

// The keypad keys have codes of their own, so each key is listed twice.
const struct {
    FXuint key;
    int delta;
} kStepKeys[] = {
    {KEY_Up, 1},       {KEY_KP_Up, 1},       {KEY_Down, -1},       {KEY_KP_Down, -1},
    {KEY_Page_Up, 10}, {KEY_KP_Page_Up, 10}, {KEY_Page_Down, -10}, {KEY_KP_Page_Down, -10},
};

enum Move { PREVIOUS, NEXT, SEPARATOR, FIRST, LAST };

const struct {
    FXuint key;
    Move move;
} kMoveKeys[] = {
    {KEY_Left, PREVIOUS},
    {KEY_KP_Left, PREVIOUS},
    {KEY_Right, NEXT},
    {KEY_KP_Right, NEXT},
    {KEY_Home, FIRST},
    {KEY_KP_Home, FIRST},
    {KEY_End, LAST},
    {KEY_KP_End, LAST},
    {KEY_minus, SEPARATOR},
    {KEY_colon, SEPARATOR},
    {KEY_KP_Subtract, SEPARATOR},
    {KEY_slash, SEPARATOR},
    {KEY_period, SEPARATOR},
    {KEY_space, SEPARATOR},
};

// 0 to 9 for a digit key, -1 for another key.
int DigitOfKey(FXuint code) {
    // Relies on the digit codes being consecutive: KEY_7 - KEY_0 is 7.
    if (code >= KEY_0 && code <= KEY_9)
        return static_cast<int>(code - KEY_0);
    if (code >= KEY_KP_0 && code <= KEY_KP_9)
        return static_cast<int>(code - KEY_KP_0);
    return -1;
}

void ApplyMove(CDateTimeEditor& editor, Move move) {
    switch (move) {
    case PREVIOUS:
        editor.selectPrevious();
        break;
    case NEXT:
        editor.selectNext();
        break;
    case SEPARATOR:
        editor.typeSeparator();
        break;
    case FIRST:
        editor.select(0);
        break;
    case LAST:
        editor.select(CDateTimeEditor::kSegments - 1);
        break;
    }
}

} // namespace

long FXDtpField::onKeyPress(FXObject*, FXSelector, void* ptr) {
    // Returning 0 leaves the event unhandled, so that it can go on to another window.
    if (!isEnabled())
        return 0;
    return handleKey(static_cast<FXEvent*>(ptr)->code) ? 1 : 0;
}

// Unknown keys (Tab, accelerators) go on to the parent.
bool FXDtpField::handleKey(FXuint code) {
    int digit = DigitOfKey(code);
    if (digit >= 0) {
        changed(m_editor.typeDigit(*m_value, digit));
        return true;
    }
    for (const auto& key : kStepKeys) {
        if (key.key == code) {
            step(key.delta);
            return true;
        }
    }
    for (const auto& key : kMoveKeys) {
        if (key.key == code) {
            ApplyMove(m_editor, key.move);
            // A move leaves the value as it is, so the target is not told.
            update();
            return true;
        }
    }
    return false;
}

long FXDtpField::onLeftBtnPress(FXObject*, FXSelector, void* ptr) {
    if (!isEnabled())
        return 0;
    // Takes the focus first, since the active segment is highlighted only in a focused field.
    handle(this, FXSEL(SEL_FOCUS_SELF, 0), ptr);
    FXEvent* event = static_cast<FXEvent*>(ptr);
    FXString text(m_editor.text(*m_value).c_str());
    FXint index = 0;
    // Stops at the first character whose right edge lies beyond the click. A click left of the
    // text gives 0, one past its end gives the text's length, which selectAtChar must accept.
    while (index < text.length() &&
           textX() + m_font->getTextWidth(text.text(), index + 1) <= event->win_x)
        ++index;
    m_editor.selectAtChar(index);
    update();
    return 1;
}

long FXDtpField::onMouseWheel(FXObject*, FXSelector, void* ptr) {
    if (!isEnabled())
        return 0;
    // One event is one step, however large its wheel amount is.
    step(static_cast<FXEvent*>(ptr)->code > 0 ? 1 : -1);
    return 1;
}

long FXDtpField::onFocusIn(FXObject* sender, FXSelector sel, void* ptr) {
    FXFrame::onFocusIn(sender, sel, ptr);
    update();
    return 1;
}

long FXDtpField::onFocusOut(FXObject* sender, FXSelector sel, void* ptr) {
    FXFrame::onFocusOut(sender, sel, ptr);
    // A number left half typed must not be continued by the first digit after the focus returns.
    m_editor.endTyping();
    update();
    return 1;
}
