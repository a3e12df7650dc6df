#pragma once

#include <atomic>
#include <cstdint>

#include "CTimeTextPainter.h"
#include "IDisplaySink.h"

// Draws the capture time into each frame and hands the frame to the camera
// window's display. Colour and show-time flag are set on the user-interface
// thread; a frame being drawn may still use the old values.
class CPreviewRenderer {
  public:
    static constexpr uint32_t kDefaultColour = 255; // red

    CPreviewRenderer() = default;
    CPreviewRenderer(const CPreviewRenderer&) = delete;
    CPreviewRenderer& operator=(const CPreviewRenderer&) = delete;

    void attachCanvas(IDisplaySink* canvas) { m_canvas.store(canvas); }
    bool hasCanvas() const { return m_canvas.load() != nullptr; }
    // Frame thread: writes the text at the top-left corner when the
    // show-time flag is on, then shows the frame. False when nothing was shown.
    bool drawFrame(uint8_t* pixels, const BITMAPINFOHEADER& header, const char* text);

    // red + green*256 + blue*65536
    void setColour(uint32_t colour) { m_colour.store(colour); }
    uint32_t colour() const { return m_colour.load(); }
    void setShowTime(bool show) { m_showTime.store(show); }
    bool showTime() const { return m_showTime.load(); }

  private:
    std::atomic<uint32_t> m_colour{kDefaultColour};
    std::atomic<bool> m_showTime{true};
    std::atomic<IDisplaySink*> m_canvas{nullptr};
    const CTimeTextPainter m_painter; // read-only after construction
};
