#include "CProbeLabel.h"

#include <climits>

#include "DialogParts.h"

using namespace FX;

// clang-format off
FXDEFMAP(CProbeLabel) CProbeLabelMap[] = {
    FXMAPFUNC(SEL_TIMEOUT, CProbeLabel::ID_POLL, CProbeLabel::onPoll),
};
// clang-format on

FXIMPLEMENT(CProbeLabel, FXLabel, CProbeLabelMap, ARRAYNUMBER(CProbeLabelMap))

CProbeLabel::CProbeLabel(FXComposite* parent)
    : FXLabel(parent, "", nullptr, LABEL_NORMAL | JUSTIFY_LEFT | JUSTIFY_TOP | LAYOUT_FILL_X) {}

// Room for every line at all times: no answer makes the dialog grow, and a
// short one does not pull the buttons below it up.
FXint CProbeLabel::getDefaultHeight() {
    return kLines * font->getFontHeight() + padtop + padbottom + 2 * border;
}

CProbeLabel::~CProbeLabel() {
    getApp()->removeTimeout(this, ID_POLL);
}

void CProbeLabel::start(const char* url) {
    getApp()->removeTimeout(this, ID_POLL);
    m_probe.start(url);
    showText("Testing...");
    onPoll(this, FXSEL(SEL_TIMEOUT, ID_POLL), nullptr);
}

long CProbeLabel::onPoll(FXObject*, FXSelector, void*) {
    CStr text;
    if (m_probe.finished(text))
        showText(text.c_str());
    else
        getApp()->addTimeout(this, ID_POLL, kPoll_ms);
    return 1;
}

void CProbeLabel::showText(const char* text) {
    setTipText(text);
    setText(fitted(text));
}

// Words go on the next line where the label's width ends; what does not
// fit into its lines ends in "...", and the tip holds the whole text.
// Before its first layout the label has no width: one line then.
FXString CProbeLabel::fitted(const FXString& text) const {
    const int room = getWidth() - padleft - padright - 2 * border;
    const std::vector<FXString> lines = WrapWords(text, font, room > 0 ? room : INT_MAX);
    FXString out;
    for (size_t i = 0; i < lines.size() && i < size_t(kLines); ++i)
        out += (i > 0 ? "\n" : "") + lines[i];
    if (lines.size() > size_t(kLines))
        out += "...";
    return out;
}
