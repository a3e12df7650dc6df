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
    // Shows text within the label's width on at most kLines lines; the
    // dialog keeps its size.
    void showText(const char* text);
    static constexpr int kLines = 2;
    FX::FXint getDefaultHeight() override;

    long onPoll(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CProbeLabel() = default;

  private:
    FX::FXString fitted(const FX::FXString& text) const;

    CCameraProbe m_probe;
};
