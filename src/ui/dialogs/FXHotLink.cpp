/*
 * Draws a label as a blue underlined link and turns a left press into a command or a request to
 * open its text. A press goes through activate(), which sends to the target when there is one and
 * otherwise calls the opener, a single function shared by all links. The text is kept twice:
 * escaped for the label to draw, and as given in m_text for sending or opening.
 */
#include "FXHotLink.h"

#include "HandCursor.h"
#include "base/CDesktopOpener.h"
#include "base/CStr.h"
#include "base/Log.h"

using namespace FX;

// clang-format off
FXDEFMAP(FXHotLink) FXHotLinkMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXHotLink::onPaint),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, FXHotLink::onLeftBtnPress),
};
// clang-format on

FXIMPLEMENT(FXHotLink, FXLabel, FXHotLinkMap, ARRAYNUMBER(FXHotLinkMap))

namespace {

bool OpenWithDesktop(const char* text) {
    static CDesktopOpener opener; // user-interface thread only
    opener.reapFinished();
    CStr reason;
    if (opener.open(text, reason))
        return true;
    CStr line;
    line.format("%s cannot be opened: %s", text, reason.c_str());
    WriteLog(line.c_str());
    return false;
}

// The label takes "&x" as the hot key x; "&&" shows one '&'.
FXString ShownLiterally(const FXString& text) {
    FXString shown(text);
    // "R&D" becomes "R&&D" here, so the label draws "R&D" and takes no hot key from it.
    shown.substitute("&", "&&", true);
    return shown;
}

FXHotLink::OpenFn& Opener() {
    static FXHotLink::OpenFn opener = OpenWithDesktop;
    return opener;
}

} // namespace

void FXHotLink::setOpener(OpenFn fn) {
    // An empty function puts the desktop opener back, so activate() can call the stored one
    // without a check.
    Opener() = fn ? std::move(fn) : OpenFn(OpenWithDesktop);
}

FXHotLink::FXHotLink(FXComposite* parent, FXObject* target, FXSelector sel, const FXString& text,
                     FXuint opts, FXint x, FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt,
                     FXint pb)
    : FXLabel(parent, ShownLiterally(text), nullptr, opts, x, y, w, h, pl, pr, pt, pb),
      m_text(text) {
    setTextColor(FXRGBA(0, 0, 255, 255));
    setTarget(target);
    setSelector(sel);
    m_cursor = new FXCURCursor(getApp(), kHandCursor);
    setDefaultCursor(m_cursor);
}

FXHotLink::~FXHotLink() {
    // The label gets the application's arrow first, so that it does not keep a pointer to the
    // deleted cursor.
    setDefaultCursor(getApp()->getDefaultCursor(DEF_ARROW_CURSOR));
    delete m_cursor;
}

void FXHotLink::create() {
    m_cursor->create();
    FXLabel::create();
}

FXRectangle FXHotLink::underline() const {
    // The line starts at x 0 whatever the padding. With a font height of 13 it lies at y 15, one
    // pixel high.
    return FXRectangle(0, static_cast<FXshort>(font->getFontHeight() + 2),
                       static_cast<FXshort>(font->getTextWidth(label)), 1);
}

long FXHotLink::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
    // The base class paints first, because its background would otherwise cover the line.
    FXLabel::onPaint(sender, sel, ptr);
    const FXRectangle line = underline();
    FXDCWindow dc(this);
    dc.setForeground(textColor);
    dc.fillRectangle(line.x, line.y, line.w, line.h);
    return 1;
}

long FXHotLink::onLeftBtnPress(FXObject*, FXSelector, void*) {
    activate();
    return 1;
}

// An empty address opens nothing and is no failure.
void FXHotLink::activate() {
    if (target) {
        // The target gets a pointer into m_text, not a copy, and its answer is ignored.
        target->handle(this, FXSEL(SEL_COMMAND, message), const_cast<FXchar*>(m_text.text()));
        return;
    }
    if (m_text.empty() || Opener()(m_text.text()))
        return;
    CStr line;
    line.format("Failed to open %s: xdg-open cannot be started", m_text.text());
    WriteLog(line.c_str());
}
