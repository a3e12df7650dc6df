#pragma once

#include <fx.h>

#include <functional>

// A label that looks like a hyperlink: blue text underlined from the
// label's left edge, a hand cursor, and on a press either SEL_COMMAND with
// its text to its target or, without target, its text opened by the desktop.
class FXHotLink : public FX::FXLabel {
    FXDECLARE(FXHotLink)

  public:
    // Opens a text (a web address) with the desktop; false when that
    // cannot be started.
    using OpenFn = std::function<bool(const char* text)>;

    FXHotLink(FX::FXComposite* parent, FX::FXObject* target, FX::FXSelector sel,
              const FX::FXString& text, FX::FXuint opts = LABEL_NORMAL, FX::FXint x = 0,
              FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint pl = DEFAULT_PAD,
              FX::FXint pr = DEFAULT_PAD, FX::FXint pt = DEFAULT_PAD, FX::FXint pb = DEFAULT_PAD);
    ~FXHotLink() override;

    void create() override;
    // What a press does: the target's command, else the desktop opens the text.
    virtual void activate();

    // The text as given: what a press sends or opens. The label shows it
    // with every '&' kept, not taken as a hot key mark.
    const FX::FXString& linkText() const { return m_text; }

    // The underline as painted: left, top and width within the label.
    FX::FXRectangle underline() const;
    FX::FXCursor* handCursor() const { return m_cursor; }

    // How links without target are opened; tests put their own.
    static void setOpener(OpenFn fn);

    long onPaint(FX::FXObject*, FX::FXSelector, void*);
    long onLeftBtnPress(FX::FXObject*, FX::FXSelector, void*);

  protected:
    FXHotLink() = default;

  private:
    FX::FXString m_text;
    FX::FXCursor* m_cursor = nullptr; // owned
};
