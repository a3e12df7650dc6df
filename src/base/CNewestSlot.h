#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

// One slot between a producer thread and a consumer: a new item replaces one
// that was not taken yet, so a consumer that falls behind only ever sees the
// newest. Items move by swapping, so their buffers are reused in turn and
// nothing is copied twice.
template <typename Item> class CNewestSlot {
  public:
    // Producer: swaps item into the slot (item gets back a buffer to reuse).
    // True when the slot was empty, i.e. the consumer needs waking.
    bool put(Item& item) {
        std::lock_guard<std::mutex> hold(m_lock);
        std::swap(m_item, item);
        const bool wasEmpty = !m_full;
        m_full = true;
        if (!wasEmpty)
            ++m_replaced;
        return wasEmpty;
    }

    // Consumer: swaps the waiting item into out; false when none waits.
    bool take(Item& out) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_full)
            return false;
        std::swap(m_item, out);
        m_full = false;
        return true;
    }

    // Items replaced before they were taken.
    uint64_t replaced() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_replaced;
    }

  private:
    mutable std::mutex m_lock;
    Item m_item{};           // guarded by m_lock
    bool m_full = false;     // guarded by m_lock
    uint64_t m_replaced = 0; // guarded by m_lock
};
