/*
 * Hands out waits of 1000, 2000, 4000, 8000, 16000, then 30000 ms.
 */
#include "CRetryBackoff.h"

unsigned CRetryBackoff::next_ms() {
    const unsigned wait_ms = m_next_ms;
    m_next_ms = wait_ms >= kLongest_ms / 2 ? kLongest_ms : wait_ms * 2;
    return wait_ms;
}
