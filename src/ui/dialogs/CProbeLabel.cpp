#include "CProbeLabel.h"

using namespace FX;

// clang-format off
FXDEFMAP(CProbeLabel) CProbeLabelMap[] = {
    FXMAPFUNC(SEL_TIMEOUT, CProbeLabel::ID_POLL, CProbeLabel::onPoll),
};
// clang-format on

FXIMPLEMENT(CProbeLabel, FXLabel, CProbeLabelMap, ARRAYNUMBER(CProbeLabelMap))

CProbeLabel::CProbeLabel(FXComposite* parent)
    : FXLabel(parent, "", nullptr, LABEL_NORMAL | JUSTIFY_LEFT | LAYOUT_FILL_X) {}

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
    setText(text);
    FXWindow* shell = getShell();
    if (!shell || !shell->id())
        return;
    shell->resize(FXMAX(shell->getWidth(), shell->getDefaultWidth()),
                  FXMAX(shell->getHeight(), shell->getDefaultHeight()));
}
