/*
 * Passes camera pictures from the frame thread to the user-interface thread: presentFrame scales
 * and deposits, takeFrame collects. Until a target size is set the scaler refuses the frames, so
 * nothing is deposited.
 */
#include "CCanvasSink.h"

#include <utility>

CCanvasSink::CCanvasSink(WakeFn wake, void* context) : m_wake(wake), m_context(context) {}

void CCanvasSink::setTargetSize(int width, int height) {
    m_targetWidth.store(width);
    m_targetHeight.store(height);
}

bool CCanvasSink::previewSize(int32_t& width, int32_t& height) const {
    width = m_targetWidth.load();
    height = m_targetHeight.load();
    return width > 0 && height > 0;
}

bool CCanvasSink::presentFrame(const PreviewFrame& frame) {
    // Read once, so the size stored with the picture matches its pixels even if the window is
    // resized meanwhile.
    const int width = m_targetWidth.load(), height = m_targetHeight.load();
    if (!m_scaler.scale(frame, width, height, m_scaled.pixels))
        return false;
    m_scaled.width = width;
    m_scaled.height = height;
    m_scaled.sourceHeight = frame.header.biHeight;
    m_presented.fetch_add(1);
    if (m_slot.put(m_scaled) && m_wake)
        m_wake(m_context);
    return true;
}

bool CCanvasSink::takeFrame(std::vector<uint32_t>& pixels, int& width, int& height,
                            int* sourceHeight) {
    Picture picture{std::move(pixels), width, height, 0};
    const bool taken = m_slot.take(picture);
    // Moved back even when nothing was taken, since the move above emptied the caller's vector.
    pixels = std::move(picture.pixels);
    if (taken) {
        width = picture.width;
        height = picture.height;
        if (sourceHeight)
            *sourceHeight = picture.sourceHeight;
    }
    return taken;
}
