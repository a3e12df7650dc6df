/*
 * Copies each incoming frame into a staging frame and offers that to a one-place slot, from which
 * the reader takes it in exchange for its own buffer.
 */
#include "CFrameMailbox.h"

#include <cstring>
#include <new>

#include "CaptureTypes.h"

CFrameMailbox::CFrameMailbox(Notifier notifier, void* context)
    : m_notifier(notifier), m_context(context) {}

bool CFrameMailbox::presentFrame(const uint8_t* pixels, const BITMAPINFOHEADER& header) {
    const size_t bytes = static_cast<size_t>(Rgb24ImageBytes(header));
    if (!pixels || bytes == 0)
        return false;
    try {
        // When memory runs out the new frame is dropped, and one already waiting in the slot
        // stays.
        m_staging.pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    memcpy(m_staging.pixels.data(), pixels, bytes);
    m_staging.header = header;
    if (m_slot.put(m_staging) && m_notifier)
        m_notifier(m_context);
    return true;
}

bool CFrameMailbox::takeFrame(std::vector<uint8_t>& pixels, BITMAPINFOHEADER& header) {
    // The caller's buffer is lent to the exchange and moved back even when no frame waits; the
    // header changes only when one was taken.
    Frame frame{std::move(pixels), header};
    const bool taken = m_slot.take(frame);
    pixels = std::move(frame.pixels);
    if (taken)
        header = frame.header;
    return taken;
}

uint64_t CFrameMailbox::replacedFrames() const {
    return m_slot.replaced();
}
