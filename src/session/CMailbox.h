#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "base/CMsgQueue.h"

// Messages from any thread to one owner thread (a camera window's
// user-interface thread, or the headless runner's main thread): post stores
// the message and runs the wake function when the box was empty; the owner
// drains the box when woken.
class CMailbox {
  public:
    using WakeFn = void (*)(void* context);

    CMailbox(WakeFn wake, void* context) : m_wake(wake), m_context(context) {}

    // Any thread.
    void post(uint32_t number, uintptr_t first, uintptr_t second);
    // Owner thread: the oldest message; false when none is left.
    bool take(ThreadMsg& out);

  private:
    WakeFn m_wake;
    void* m_context;
    std::mutex m_lock;
    std::deque<ThreadMsg> m_messages; // guarded by m_lock
};
