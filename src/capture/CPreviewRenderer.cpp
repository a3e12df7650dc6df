/*
 * Turns a sample into a PreviewFrame, with the time drawn on a copied band of rows, and presents
 * it on the attached canvas. previewWanted tells beforehand which picture size and how many top
 * rows to supply, and draw works with whichever parts arrived. The PreviewFrame only points into
 * the sample and m_band, so both must stay unchanged until presentFrame returns.
 */
#include "CPreviewRenderer.h"

#include "CaptureTypes.h"

bool CPreviewRenderer::drawFrame(const uint8_t* pixels, int32_t length,
                                 const BITMAPINFOHEADER& header, const char* text) {
    CSampleExchange::Sample sample;
    sample.pixels = pixels;
    sample.length = length;
    sample.header = header;
    return draw(sample, text);
}

bool CPreviewRenderer::draw(const CSampleExchange::Sample& sample, const char* text) {
    // Held until presentFrame is done, which is what attachCanvas waits for.
    auto canvas = m_canvas.use();
    const BITMAPINFOHEADER& header = sample.header;
    const int32_t imageBytes = Rgb24ImageBytes(header);
    const bool whole = sample.pixels && imageBytes > 0 && sample.length >= imageBytes;
    // A sample with pixels must hold the whole picture, even if it also has a preview; one without
    // pixels needs the preview.
    if (!canvas || (sample.pixels ? !whole : !sample.preview))
        return false;
    PreviewFrame frame;
    frame.header = header;
    frame.pixels = sample.pixels;
    frame.scaled = sample.preview;
    frame.scaledWidth = sample.previewWidth;
    frame.scaledHeight = sample.previewHeight;
    if (m_showTime.load() && m_painter.ready()) {
        const int32_t stride = BitmapStride(header.biWidth, 24);
        if (whole) {
            const int32_t rows = header.biHeight < kTextRows ? header.biHeight : kTextRows;
            drawTimeBand(frame, sample.pixels + int64_t(header.biHeight - rows) * stride, rows,
                         text);
        } else if (sample.topRows > 0) {
            // The top rows follow the scaled picture of 4 bytes a pixel: after a 320 x 240 preview
            // they begin at byte 307200.
            drawTimeBand(frame,
                         sample.preview + int64_t(sample.previewWidth) * 4 * sample.previewHeight,
                         sample.topRows, text);
        }
    }
    return canvas->presentFrame(frame);
}

// The row under the text comes with the top rows, so that every picture row
// blended from a text row is made from the frame itself.
bool CPreviewRenderer::previewWanted(int32_t& width, int32_t& height, int32_t& topRows) const {
    auto canvas = m_canvas.use();
    if (!canvas || !canvas->wantsFrames())
        return false;
    // Set first, as the caller gets 0 rows when the canvas takes no picture of its own size or no
    // time is shown.
    topRows = 0;
    if (!canvas->previewSize(width, height))
        width = height = 0;
    else if (m_showTime.load() && m_painter.ready())
        topRows = kTextRows + 1;
    return true;
}

// The text sits in the picture's top rows, which a bottom-up frame stores
// last; the band is painted as a picture of its own height.
void CPreviewRenderer::drawTimeBand(PreviewFrame& frame, const uint8_t* top, int32_t rows,
                                    const char* text) {
    const int32_t stride = BitmapStride(frame.header.biWidth, 24);
    m_band.assign(top, top + static_cast<int64_t>(rows) * stride);
    // The painter puts text in the last stored rows of the height it is given, so the header must
    // describe the band alone. For a 480-row frame and a band of 20 rows, bandFirstRow is 460,
    // counted from the bottom.
    BITMAPINFOHEADER bandHeader = frame.header;
    bandHeader.biHeight = rows;
    bandHeader.biSizeImage = static_cast<uint32_t>(m_band.size());
    m_painter.draw(m_band.data(), bandHeader, text, m_colour.load());
    frame.band = m_band.data();
    frame.bandUnder = top;
    frame.bandFirstRow = frame.header.biHeight - rows;
    frame.bandRows = rows;
}
