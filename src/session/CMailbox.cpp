/*
 * Keeps messages in arrival order under a lock and wakes the owner only when the box goes from
 * empty to filled.
 */
#include "CMailbox.h"

void CMailbox::post(uint32_t number, uintptr_t first, uintptr_t second) {
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        wasEmpty = m_messages.empty();
        m_messages.push_back(ThreadMsg{number, first, second});
    }
    // Runs after the lock is released, so the wake function may use the box itself. Three posts to
    // an undrained box wake once, so the owner must take until it gets false.
    if (wasEmpty && m_wake)
        m_wake(m_context);
}

bool CMailbox::take(ThreadMsg& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_messages.empty())
        return false;
    out = m_messages.front();
    m_messages.pop_front();
    return true;
}
