#include "CFrameMailbox.h"

#include <cstring>
#include <new>

#include "CaptureTypes.h"

CFrameMailbox::CFrameMailbox(Notifier notifier, void* context)
    : m_notifier(notifier), m_context(context), m_header{} {}

bool CFrameMailbox::presentFrame(const uint8_t* pixels, const BITMAPINFOHEADER& header) {
    const size_t bytes = static_cast<size_t>(Rgb24ImageBytes(header));
    if (!pixels || bytes == 0)
        return false;
    bool wasWaiting;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        try {
            m_pending.resize(bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        memcpy(m_pending.data(), pixels, bytes);
        m_header = header;
        wasWaiting = m_waiting;
        m_waiting = true;
        if (wasWaiting)
            ++m_replaced;
    }
    if (!wasWaiting && m_notifier)
        m_notifier(m_context);
    return true;
}

bool CFrameMailbox::takeFrame(std::vector<uint8_t>& pixels, BITMAPINFOHEADER& header) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_waiting)
        return false;
    pixels.swap(m_pending);
    header = m_header;
    m_waiting = false;
    return true;
}

uint64_t CFrameMailbox::replacedFrames() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_replaced;
}
