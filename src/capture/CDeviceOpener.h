#pragma once

#include <atomic>
#include <mutex>

#include "ICaptureBackend.h"
#include "base/CStr.h"
#include "base/Thread.h"

// Opens one camera of CCaptureService on a thread of its own, "camera-open":
// a network camera waits for its answer there (up to its time limit), never
// on the caller's thread. The owner is woken once the open has ended.
class CDeviceOpener {
  public:
    using WakeFn = void (*)(void* context);

    CDeviceOpener(WakeFn wake, void* context) : m_wake(wake), m_context(context) {}
    // Abandons an open still under way: its connecting is interrupted and
    // the thread has ended on return; a camera opened meanwhile is closed.
    ~CDeviceOpener();
    CDeviceOpener(const CDeviceOpener&) = delete;
    CDeviceOpener& operator=(const CDeviceOpener&) = delete;

    // Starts opening the index-th camera; false (logged) when the thread
    // cannot start.
    bool start(int index);
    // After the wake: whether the open has ended, and then its camera (the
    // caller owns it; null when it could not be opened) and its name.
    bool finished();
    ICaptureBackend* take(CStr& friendlyName);

  private:
    static void threadEntry(void* self);

    const WakeFn m_wake;
    void* const m_context;
    int m_index = -1;                // set before the thread starts
    std::atomic<bool> m_stop{false}; // set by the owner, polled by the connecting
    ThreadHandle m_thread{0};        // the thread's running mark
    std::mutex m_lock;
    bool m_done = false;                 // guarded by m_lock
    ICaptureBackend* m_opened = nullptr; // guarded by m_lock
    CStr m_name;                         // guarded by m_lock
};
