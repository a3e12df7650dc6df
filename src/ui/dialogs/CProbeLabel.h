#pragma once

#include <fx.h>

#include "CCameraProbe.h"

// A label that runs a camera test and shows how it went: "Testing..."
// while it runs, then the first frame's size or the reason.
class CProbeLabel : public FX::FXLabel {
    FXDECLARE(CProbeLabel)

  public:
    enum { ID_POLL = FX::FXLabel::ID_LAST, ID_LAST };
    static constexpr FX::FXuint kPoll_ms = 100;

    explicit CProbeLabel(FX::FXComposite* parent);
    ~CProbeLabel() override;

    // Tests url (with its password); the text follows the test.
    void start(const char* url);
    bool running() const { return m_probe.running(); }
    // Shows text; the dialog grows when the line needs more room than it has.
    void showText(const char* text);

    long onPoll(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CProbeLabel() = default;

  private:
    CCameraProbe m_probe;
};
