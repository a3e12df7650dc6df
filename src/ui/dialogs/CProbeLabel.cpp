#include "CProbeLabel.h"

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
FXString CProbeLabel::fitted(const FXString& text) const {
    const int room = getWidth() - padleft - padright - 2 * border;
    FXString lines[kLines];
    int line = 0;
    bool cut = false;
    for (FXint at = 0; at < text.length() && !cut;) {
        FXint end = text.find(' ', at);
        if (end < 0)
            end = text.length();
        const FXString word = text.mid(at, end - at);
        const FXString longer = lines[line].empty() ? word : lines[line] + " " + word;
        if (room <= 0 || font->getTextWidth(longer) <= room || lines[line].empty())
            lines[line] = longer;
        else if (line + 1 < kLines)
            lines[++line] = word;
        else
            cut = true;
        at = end + 1;
    }
    if (cut)
        lines[kLines - 1] += "...";
    FXString out = lines[0];
    for (int i = 1; i <= line; ++i)
        out += "\n" + lines[i];
    return out;
}
