#include "CPreviewRenderer.h"

#include "CaptureTypes.h"

bool CPreviewRenderer::drawFrame(const uint8_t* pixels, int32_t length,
                                 const BITMAPINFOHEADER& header, const char* text) {
    const int32_t imageBytes = Rgb24ImageBytes(header);
    IDisplaySink* canvas = m_canvas.load();
    if (!pixels || imageBytes == 0 || length < imageBytes || !canvas)
        return false;
    PreviewFrame frame;
    frame.pixels = pixels;
    frame.header = header;
    if (m_showTime.load() && m_painter.ready())
        drawTimeBand(frame, text);
    return canvas->presentFrame(frame);
}

// The text sits in the picture's top rows, which a bottom-up frame stores
// last; the band is painted as a picture of its own height.
void CPreviewRenderer::drawTimeBand(PreviewFrame& frame, const char* text) {
    const int32_t height = frame.header.biHeight;
    const int32_t rows =
        height < CTimeTextPainter::kCellHeight ? height : CTimeTextPainter::kCellHeight;
    const int32_t stride = BitmapStride(frame.header.biWidth, 24);
    const uint8_t* first = frame.pixels + static_cast<int64_t>(height - rows) * stride;
    m_band.assign(first, first + static_cast<int64_t>(rows) * stride);
    BITMAPINFOHEADER bandHeader = frame.header;
    bandHeader.biHeight = rows;
    bandHeader.biSizeImage = static_cast<uint32_t>(m_band.size());
    m_painter.draw(m_band.data(), bandHeader, text, m_colour.load());
    frame.band = m_band.data();
    frame.bandFirstRow = height - rows;
    frame.bandRows = rows;
}
