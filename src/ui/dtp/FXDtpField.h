#pragma once

#include <fx.h>

#include "CDateTimeEditor.h"

// One part (date or time) of the date-time picker: shows the part of the
// picker's value and edits it with the keyboard and the mouse wheel. The
// value belongs to the picker; every change is told to the target with
// SEL_CHANGED and a pointer to the value.
class FXDtpField : public FXFrame {
    FXDECLARE(FXDtpField)

  public:
    FXDtpField(FXComposite* parent, CDateTimeEditor::Part part, SYSTEMTIME* value, FXObject* target,
               FXSelector message, FXuint options, FXint width);

    virtual void create();
    virtual bool canFocus() const;
    virtual FXint getDefaultWidth();
    virtual FXint getDefaultHeight();
    // Redraw at once: the frame's own enable and disable do not.
    virtual void enable();
    virtual void disable();

    CDateTimeEditor& editor() { return m_editor; }
    // Steps the active segment, as the up and down buttons do.
    void step(int delta);
    // The value was replaced from outside: show it, drop unfinished typing.
    void refresh();

    long onPaint(FXObject*, FXSelector, void*);
    long onKeyPress(FXObject*, FXSelector, void*);
    long onLeftBtnPress(FXObject*, FXSelector, void*);
    long onMouseWheel(FXObject*, FXSelector, void*);
    long onFocusIn(FXObject*, FXSelector, void*);
    long onFocusOut(FXObject*, FXSelector, void*);

  protected:
    FXDtpField() : m_editor(CDateTimeEditor::DATE_PART) {}

  private:
    bool handleKey(FXuint code);
    void changed(bool valueChanged);
    void drawPiece(FXDCWindow& dc, const FXString& text, FXint from, FXint count, FXint& x, FXint y,
                   bool selected);
    FXint textX() const;

    CDateTimeEditor m_editor;
    SYSTEMTIME* m_value = nullptr; // the picker's value
    FXFont* m_font = nullptr;
    FXint m_width = 0;
};
