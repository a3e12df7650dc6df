/*
 * Runs one start and stop pair on its own thread. arm turns local times into UTC and hands them to
 * armUtc, which checks them, ends any earlier schedule and starts the thread. run then waits for
 * each time in turn and posts a message after each wait. The two flags are shared under m_mutex;
 * the times need no lock, because they are written only while no thread runs.
 */
#include "CRecordSchedule.h"

#include <chrono>

#include "base/CMsgQueue.h"
#include "base/DateTime.h"

const char* const CRecordSchedule::kBadTimesText =
    "Please check your schedule time setting!\n\nThe stop time should be later than the start "
    "time,\nboth of them should be later than current time\n";
const char* const CRecordSchedule::kBadTimesCaption = "Error settings";

namespace {
// 864,000,000,000 units of 100 ns, which is one day.
constexpr int64_t kLongestStep_100ns = int64_t(24) * 3600 * 10000000;
} // namespace

CRecordSchedule::CRecordSchedule(IMessageSink* window) : m_window(window) {}

CRecordSchedule::~CRecordSchedule() {
    cancel();
}

ScheduleArmResult CRecordSchedule::arm(const SYSTEMTIME& startLocal, const SYSTEMTIME& stopLocal) {
    int64_t start_100ns = 0;
    int64_t stop_100ns = 0;
    // A local time that cannot be converted is reported like any other bad time, and a schedule
    // already armed stays.
    if (!LocalTimeToUtc_100ns(startLocal, start_100ns) ||
        !LocalTimeToUtc_100ns(stopLocal, stop_100ns))
        return ScheduleArmResult::BadTimes;
    return armUtc(start_100ns, stop_100ns);
}

ScheduleArmResult CRecordSchedule::armUtc(int64_t startUtc_100ns, int64_t stopUtc_100ns) {
    const int64_t now_100ns = UtcNow_100ns();
    // A start equal to the current time is accepted; the stop must lie after both the current time
    // and the start.
    if (startUtc_100ns < now_100ns || stopUtc_100ns <= now_100ns || stopUtc_100ns <= startUtc_100ns)
        return ScheduleArmResult::BadTimes;
    // Comes after the check, so bad times leave the earlier schedule running, and before the
    // assignments, because the old thread still reads these fields.
    cancel();
    m_startUtc_100ns = startUtc_100ns;
    m_stopUtc_100ns = stopUtc_100ns;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = false;
        m_cancelled = false;
    }
    return StartThread(threadMain, this, m_thread, "rec-schedule") ? ScheduleArmResult::Armed
                                                                   : ScheduleArmResult::NoThread;
}

bool CRecordSchedule::cancel() {
    if (m_thread.load() == 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
    WaitThreadEnd(m_thread, 10);
    return true;
}

// Stays true after the stop was posted, until the next successful check in armUtc clears it.
bool CRecordSchedule::started() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

void CRecordSchedule::threadMain(void* self) {
    static_cast<CRecordSchedule*>(self)->run();
}

void CRecordSchedule::run() {
    if (!waitUntil(m_startUtc_100ns))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
    }
    m_window->postMessage(MSG_SCHEDULE_RECORD, 0, 0);
    // The result is ignored on purpose: once the start was posted, the stop must follow, whether
    // its time came or the wait was cancelled.
    waitUntil(m_stopUtc_100ns);
    m_window->postMessage(MSG_SCHEDULE_RECORD, 1, 0);
}

// The wait follows the wall clock the times are on. It goes in steps of at
// most a day, so that no deadline the pickers accept (up to the year 9999)
// overflows the clock's nanosecond count.
bool CRecordSchedule::waitUntil(int64_t utc_100ns) {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_cancelled) {
        const int64_t now_100ns = UtcNow_100ns();
        if (now_100ns >= utc_100ns)
            return true;
        // A time 60 hours ahead is reached in steps of 24, 24 and 12 hours.
        const int64_t stepEnd_100ns =
            utc_100ns - now_100ns > kLongestStep_100ns ? now_100ns + kLongestStep_100ns : utc_100ns;
        const std::chrono::system_clock::time_point stepEnd(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<int64_t, std::ratio<1, 10000000>>(stepEnd_100ns)));
        // Its result is not needed. The loop reads the clock again, so if the clock was set back
        // meanwhile it simply waits on.
        m_wake.wait_until(lock, stepEnd, [this] { return m_cancelled; });
    }
    return false;
}
