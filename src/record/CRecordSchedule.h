#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "IMessageSink.h"
#include "base/FrameTypes.h"
#include "base/Thread.h"

enum class ScheduleArmResult {
    Armed,
    BadTimes, // show kBadTimesText with kBadTimesCaption
    NoThread,
};

// Starts and stops a camera's recording at two wall-clock times: a thread
// sleeps until each time and posts MSG_SCHEDULE_RECORD (0 start, 1 stop) to
// the camera window. arm and cancel run on the user-interface thread.
class CRecordSchedule {
  public:
    static const char* const kBadTimesText;
    static const char* const kBadTimesCaption;

    explicit CRecordSchedule(IMessageSink* window);
    CRecordSchedule(const CRecordSchedule&) = delete;
    CRecordSchedule& operator=(const CRecordSchedule&) = delete;
    ~CRecordSchedule();

    // The pickers' local start and stop times.
    ScheduleArmResult arm(const SYSTEMTIME& startLocal, const SYSTEMTIME& stopLocal);
    ScheduleArmResult armUtc(int64_t startUtc_100ns, int64_t stopUtc_100ns);
    // Before the start nothing is posted; while waiting for the stop, the
    // stop is posted at once. Returns when the thread has ended; false when
    // nothing was armed.
    bool cancel();
    bool isArmed() const { return m_thread.load() != 0; }
    bool started();

  private:
    static void threadMain(void* self);
    void run();
    // True when the time came, false when cancelled first.
    bool waitUntil(int64_t utc_100ns);

    IMessageSink* m_window;
    // Written by arm while no thread runs, then read only by the thread.
    int64_t m_startUtc_100ns = 0;
    int64_t m_stopUtc_100ns = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake; // signalled by cancel
    bool m_started = false;         // guarded by m_mutex
    bool m_cancelled = false;       // guarded by m_mutex
    ThreadHandle m_thread{0};       // cleared by the thread as its last act
};
