#pragma once

#include <fx.h>

#include <string>
#include <vector>

#include "events/CEventPages.h"

// One day at a glance: the hours 0 to 24 across, a row per camera, a mark
// where each camera had an event.
class CDayStrip : public FX::FXFrame {
    FXDECLARE(CDayStrip)

  public:
    static constexpr int kScaleHeight = 14;
    static constexpr int kRowHeight = 15;
    static constexpr int kMaxRows = 5; // more cameras share the rows' height
    static constexpr int kNameWidth = 110;

    CDayStrip(FX::FXComposite* parent, FX::FXuint options);

    void setDay(std::vector<std::string> cameras, std::vector<DayMark> marks);
    FX::FXint getDefaultHeight() override;
    // The place on the strip of a minute of the day in a camera's row.
    FX::FXRectangle markPlace(size_t cameraRow, int fromMinute, int toMinute) const;
    const std::vector<DayMark>& marks() const { return m_marks; }

    long onPaint(FX::FXObject*, FX::FXSelector, void*);

  protected:
    CDayStrip() = default;

  private:
    int rowHeight() const;
    int minuteX(int minute) const;
    void paintScale(FX::FXDCWindow& dc);

    std::vector<std::string> m_cameras;
    std::vector<DayMark> m_marks;
};
