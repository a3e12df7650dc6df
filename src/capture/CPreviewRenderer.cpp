#include "CPreviewRenderer.h"

#include "CaptureTypes.h"

bool CPreviewRenderer::drawFrame(uint8_t* pixels, const BITMAPINFOHEADER& header,
                                 const char* text) {
    if (!pixels || Rgb24ImageBytes(header) == 0)
        return false;
    if (m_showTime.load())
        m_painter.draw(pixels, header, text, m_colour.load());
    IDisplaySink* canvas = m_canvas.load();
    return canvas && canvas->presentFrame(pixels, header);
}
