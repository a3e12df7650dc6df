#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "CSampleExchange.h"
#include "CTimeTextPainter.h"
#include "IDisplaySink.h"
#include "base/CCalledPointer.h"

// Draws the capture time over each frame and hands the frame to the camera
// window's display. The sample itself is never written: the text goes into
// a copy of only the rows it covers. Colour and show-time flag are set on
// the user-interface thread; a frame being drawn may still use the old values.
class CPreviewRenderer {
  public:
    static constexpr uint32_t kDefaultColour = 255; // red

    CPreviewRenderer() = default;
    CPreviewRenderer(const CPreviewRenderer&) = delete;
    CPreviewRenderer& operator=(const CPreviewRenderer&) = delete;

    // Returns once no thread is still inside the canvas attached before.
    void attachCanvas(IDisplaySink* canvas) { m_canvas.set(canvas); }
    // A canvas is attached and something of it is seen.
    bool hasCanvas() const {
        auto canvas = m_canvas.use();
        return canvas && canvas->wantsFrames();
    }
    // Frame thread: shows the frame with the text at its top-left corner
    // when the show-time flag is on. False when nothing was shown (no
    // canvas, or length short of the header's picture).
    bool drawFrame(const uint8_t* pixels, int32_t length, const BITMAPINFOHEADER& header,
                   const char* text);
    // Any thread: whether a picture is wanted, and when the canvas takes one
    // made at its size, that size (else width 0) and the frame's top rows
    // the text needs.
    bool previewWanted(int32_t& width, int32_t& height, int32_t& topRows) const;
    // Frame thread: the same for a sample, which may hold the canvas's
    // picture beside the frame or instead of it.
    bool draw(const CSampleExchange::Sample& sample, const char* text);

    // red + green*256 + blue*65536
    void setColour(uint32_t colour) { m_colour.store(colour); }
    uint32_t colour() const { return m_colour.load(); }
    void setShowTime(bool show) { m_showTime.store(show); }
    bool showTime() const { return m_showTime.load(); }

  private:
    static constexpr int32_t kTextRows = CTimeTextPainter::kTextRows;

    // Copies the frame's top rows (rows of them, the first stored one at
    // top) into the band and draws the text there.
    void drawTimeBand(PreviewFrame& frame, const uint8_t* top, int32_t rows, const char* text);

    std::atomic<uint32_t> m_colour{kDefaultColour};
    std::atomic<bool> m_showTime{true};
    CCalledPointer<IDisplaySink> m_canvas; // attached by the camera window
    const CTimeTextPainter m_painter;      // read-only after construction
    std::vector<uint8_t> m_band;           // frame thread only
};
