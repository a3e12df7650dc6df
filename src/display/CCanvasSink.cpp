/*
 * Fits camera frames to the canvas on the frame thread and hands them to the window through the
 * slot. The canvas size, the proportions switch and the last frame's size are atomics, so placeFor
 * can be called from either side without a lock. Until setTargetSize gives a real size, places are
 * empty and no picture is made.
 */
#include "CCanvasSink.h"

#include <algorithm>
#include <utility>

CCanvasSink::CCanvasSink(WakeFn wake, void* context) : m_wake(wake), m_context(context) {}

// The side that fits is filled; the other is rounded to the nearest pixel.
CCanvasSink::Place CCanvasSink::placeOf(int32_t frameWidth, int32_t frameHeight, int canvasWidth,
                                        int canvasHeight, bool keepProportions) {
    Place place;
    if (canvasWidth <= 0 || canvasHeight <= 0)
        return place;
    place.width = canvasWidth;
    place.height = canvasHeight;
    if (!keepProportions)
        return place;
    // Reached by previewSize before the first frame, when the stored frame size is still 0 x 0;
    // the empty place makes it return false.
    if (frameWidth <= 0 || frameHeight <= 0)
        return Place();
    // Cross products in 64 bits compare the proportions without division. A 640 x 480 frame on
    // 1000 x 600 gives 480000 > 384000, so the height stays 600, the width becomes 800 and left is
    // 100.
    if (int64_t(canvasWidth) * frameHeight <= int64_t(canvasHeight) * frameWidth)
        place.height = static_cast<int>((2 * int64_t(canvasWidth) * frameHeight + frameWidth) /
                                        (2 * int64_t(frameWidth)));
    else
        place.width = static_cast<int>((2 * int64_t(canvasHeight) * frameWidth + frameHeight) /
                                       (2 * int64_t(frameHeight)));
    // A very flat frame can round to zero: 1000 x 1 on 100 x 100 gives height 0, raised to 1 here.
    place.width = std::min(std::max(place.width, 1), canvasWidth);
    place.height = std::min(std::max(place.height, 1), canvasHeight);
    place.left = (canvasWidth - place.width) / 2;
    place.top = (canvasHeight - place.height) / 2;
    return place;
}

void CCanvasSink::setTargetSize(int width, int height) {
    m_targetWidth.store(width);
    m_targetHeight.store(height);
}

CCanvasSink::Place CCanvasSink::placeFor(int32_t frameWidth, int32_t frameHeight) const {
    return placeOf(frameWidth, frameHeight, m_targetWidth.load(), m_targetHeight.load(),
                   m_keepProportions.load());
}

bool CCanvasSink::previewSize(int32_t& width, int32_t& height) const {
    const Place place = placeFor(m_frameWidth.load(), m_frameHeight.load());
    width = place.width;
    height = place.height;
    return width > 0 && height > 0;
}

bool CCanvasSink::presentFrame(const PreviewFrame& frame) {
    m_frameWidth.store(frame.header.biWidth);
    m_frameHeight.store(frame.header.biHeight);
    const Place place = placeFor(frame.header.biWidth, frame.header.biHeight);
    // A refused frame is neither counted nor put in the slot, though its size is already stored
    // for previewSize.
    if (!m_scaler.scale(frame, place.width, place.height, m_scaled.pixels))
        return false;
    m_scaled.place = place;
    m_scaled.sourceHeight = frame.header.biHeight;
    m_presented.fetch_add(1);
    if (m_slot.put(m_scaled) && m_wake)
        m_wake(m_context);
    return true;
}

bool CCanvasSink::takeFrame(Picture& picture) {
    return m_slot.take(picture);
}
