/*
 * Arms a schedule with start and stop times, then checks the messages it posts, the state it
 * reports and whether its thread ends. TestSink stores each message with its arrival time under a
 * lock and wakes a test blocked in waitFor. A first parameter of 0 marks the start and 1 the stop,
 * so {0, 1} means one start followed by one stop. Each sink is declared before its schedule and so
 * outlives it. Threads are counted by name over the whole process, so a schedule still running
 * would disturb the next count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "RecordTestSupport.h"
#include "base/CMsgQueue.h"
#include "base/DateTime.h"
#include "base/Thread.h"
#include "record/CRecordSchedule.h"

namespace {

// Times here count units of 100 ns, so kSecond_100ns / 5 is 2,000,000 units or 200 ms.
constexpr int64_t kSecond_100ns = 10000000;

// Stands in for the camera window's mailbox.
class TestSink : public IMessageSink {
  public:
    // The second message parameter is dropped; the arrival time is added so that a test can
    // compare it with the armed times.
    struct Message {
        uint32_t number;
        uintptr_t first;
        int64_t receivedUtc_100ns;
    };

    // Stamping and storing happen under the lock, so the vector order is the arrival order even
    // when the poster is another thread.
    bool postMessage(uint32_t number, uintptr_t first, uintptr_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({number, first, UtcNow_100ns()});
        m_arrived.notify_all();
        return true;
    }
    // Waits (generously) until `count` messages came; returns what came.
    std::vector<Message> waitFor(size_t count, int timeout_ms = 15000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before the first sleep, so messages that came earlier count at
        // once. A timeout is not reported: the copy just holds fewer than count, so callers check
        // its size.
        m_arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return m_messages.size() >= count; });
        return m_messages;
    }
    std::vector<Message> messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Message> m_messages; // guarded by m_mutex
};

// cancel returns within a bounded time, with that result, and the
// schedule's thread is gone.
bool cancelEndsTheThread(CRecordSchedule& schedule, bool expected = true) {
    bool cancelled = !expected;
    // The order matters: cancelled is read only once the call has returned, and the thread count
    // comes last because it is polled and may take a moment to reach zero.
    return ReturnsWithin([&] { cancelled = schedule.cancel(); }) && cancelled == expected &&
           !schedule.isArmed() && ThreadsEnd("rec-schedule");
}

// Reduces messages to their first parameters, so one comparison covers both number and order. A
// wrong message number is recorded as a failure but does not stop the loop.
std::vector<uintptr_t> firsts(const std::vector<TestSink::Message>& messages) {
    std::vector<uintptr_t> out;
    for (const TestSink::Message& m : messages) {
        EXPECT_EQ(m.number, static_cast<uint32_t>(MSG_SCHEDULE_RECORD));
        out.push_back(m.first);
    }
    return out;
}

} // namespace

TEST(RecordSchedule, RefusesPastOrEqualTimes) {
    TestSink sink;
    CRecordSchedule schedule(&sink);
    // One reading serves all cases; the 30 and 60 second margins keep the future times in the
    // future while the loop runs.
    const int64_t now = UtcNow_100ns();
    struct Case {
        int64_t start, stop;
    };
    const Case cases[] = {
        {now - kSecond_100ns, now + 60 * kSecond_100ns},      // start passed
        {now + 60 * kSecond_100ns, now + 60 * kSecond_100ns}, // stop equals start
        {now + 60 * kSecond_100ns, now + 30 * kSecond_100ns}, // stop before start
        {now - 60 * kSecond_100ns, now - 30 * kSecond_100ns}, // both passed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(schedule.armUtc(c.start, c.stop), ScheduleArmResult::BadTimes);
        EXPECT_FALSE(schedule.isArmed());
    }
    // Nothing was armed by the refused calls, so there is nothing to cancel.
    EXPECT_FALSE(schedule.cancel());
    EXPECT_STREQ(CRecordSchedule::kBadTimesText,
                 "Please check your schedule time setting!\n\nThe stop time should be later than "
                 "the start time,\nboth of them should be later than current time\n");
    EXPECT_STREQ(CRecordSchedule::kBadTimesCaption, "Error settings");
    EXPECT_TRUE(sink.messages().empty());
}

TEST(RecordSchedule, LocalPickerTimesAreCheckedToo) {
    SYSTEMTIME now;
    GetLocalTime(now);
    int64_t utc = 0;
    ASSERT_TRUE(LocalTimeToUtc_100ns(now, utc));
    // The two clock readings are taken at slightly different moments, hence a tolerance of 5
    // seconds instead of equality.
    EXPECT_LT(std::llabs(utc - UtcNow_100ns()), 5 * kSecond_100ns);

    TestSink sink;
    CRecordSchedule schedule(&sink);
    SYSTEMTIME lastYear = now;
    lastYear.wYear = static_cast<uint16_t>(now.wYear - 1);
    EXPECT_EQ(schedule.arm(lastYear, now), ScheduleArmResult::BadTimes);
    SYSTEMTIME nextYear = now;
    nextYear.wYear = static_cast<uint16_t>(now.wYear + 1);
    SYSTEMTIME laterNextYear = nextYear;
    // January two years ahead is later than any day of next year: from December 2030 the start is
    // December 2031 and the stop January 2032. January also has 31 days, so the copied day fits.
    laterNextYear.wMonth = 1;
    laterNextYear.wYear = static_cast<uint16_t>(now.wYear + 2);
    EXPECT_EQ(schedule.arm(nextYear, laterNextYear), ScheduleArmResult::Armed);
    EXPECT_TRUE(schedule.isArmed());
    EXPECT_TRUE(cancelEndsTheThread(schedule));
}

TEST(RecordSchedule, CancelBeforeTheStartDeliversNothing) {
    TestSink sink;
    CRecordSchedule schedule(&sink);
    const int64_t now = UtcNow_100ns();
    ASSERT_EQ(schedule.armUtc(now + 60 * kSecond_100ns, now + 120 * kSecond_100ns),
              ScheduleArmResult::Armed);
    EXPECT_TRUE(schedule.isArmed());
    // Seeing the thread first gives the later check its meaning; a count of zero would also hold
    // before the thread had taken its name.
    ASSERT_TRUE(ThreadCountReaches("rec-schedule", 1));
    ASSERT_TRUE(cancelEndsTheThread(schedule));
    EXPECT_FALSE(schedule.started());
    EXPECT_TRUE(sink.messages().empty());
    // A second cancel finds nothing armed and must report false.
    EXPECT_TRUE(cancelEndsTheThread(schedule, false));
}

TEST(RecordSchedule, StartsAndStopsByItself) {
    TestSink sink;
    CRecordSchedule schedule(&sink);
    const int64_t now = UtcNow_100ns();
    const int64_t start = now + kSecond_100ns;
    const int64_t stop = now + 2 * kSecond_100ns;
    ASSERT_EQ(schedule.armUtc(start, stop), ScheduleArmResult::Armed);
    const std::vector<TestSink::Message> messages = sink.waitFor(2);
    EXPECT_EQ(firsts(messages), (std::vector<uintptr_t>{0, 1}));
    ASSERT_EQ(messages.size(), 2u);
    // Only lower bounds are checked: a message may come late on a busy machine, but never before
    // its time.
    EXPECT_GE(messages[0].receivedUtc_100ns, start);
    EXPECT_GE(messages[1].receivedUtc_100ns, stop);
    EXPECT_TRUE(schedule.started());
    // The stop message can arrive before the schedule reports itself disarmed, so this polls for
    // up to 1500 x 10 ms = 15 s.
    for (int i = 0; i < 1500 && schedule.isArmed(); ++i)
        SleepMs(10);
    EXPECT_FALSE(schedule.isArmed());
    EXPECT_TRUE(ThreadsEnd("rec-schedule"));
    EXPECT_FALSE(schedule.cancel());
}

TEST(RecordSchedule, CancelWhileRecordingPostsTheStopAtOnce) {
    TestSink sink;
    CRecordSchedule schedule(&sink);
    const int64_t now = UtcNow_100ns();
    // The stop lies 600 s ahead, far beyond the waits here, so a stop message seen by this test
    // must come from the cancel.
    ASSERT_EQ(schedule.armUtc(now + kSecond_100ns / 5, now + 600 * kSecond_100ns),
              ScheduleArmResult::Armed);
    ASSERT_EQ(sink.waitFor(1).size(), 1u);
    ASSERT_TRUE(cancelEndsTheThread(schedule));
    EXPECT_EQ(firsts(sink.messages()), (std::vector<uintptr_t>{0, 1}));
}

TEST(RecordSchedule, ArmingAgainReplacesTheSchedule) {
    TestSink sink;
    CRecordSchedule schedule(&sink);
    int64_t now = UtcNow_100ns();
    ASSERT_EQ(schedule.armUtc(now + 60 * kSecond_100ns, now + 120 * kSecond_100ns),
              ScheduleArmResult::Armed);
    now = UtcNow_100ns();
    // Armed while the first schedule still waits for its start 60 s ahead. The new times are 200
    // ms and 500 ms away, so two quick messages can only belong to the second schedule.
    ASSERT_EQ(schedule.armUtc(now + kSecond_100ns / 5, now + kSecond_100ns / 2),
              ScheduleArmResult::Armed);
    EXPECT_EQ(firsts(sink.waitFor(2)), (std::vector<uintptr_t>{0, 1}));
    for (int i = 0; i < 1500 && schedule.isArmed(); ++i)
        SleepMs(10);
    EXPECT_EQ(sink.messages().size(), 2u);
}

TEST(RecordSchedule, DestroyingAnArmedScheduleEndsItsThread) {
    TestSink sink;
    auto schedule = std::make_unique<CRecordSchedule>(&sink);
    const int64_t now = UtcNow_100ns();
    ASSERT_EQ(schedule->armUtc(now + 60 * kSecond_100ns, now + 120 * kSecond_100ns),
              ScheduleArmResult::Armed);
    // Destruction runs through ReturnsWithin, so a destructor that hangs fails the test instead of
    // blocking it.
    ASSERT_TRUE(ReturnsWithin([&] { schedule.reset(); }));
    EXPECT_TRUE(ThreadsEnd("rec-schedule"));
    EXPECT_TRUE(sink.messages().empty());
}

// Stop times far ahead (as far as the pickers go) wait for their time: the
// start fires, the stop stays pending.
TEST(RecordSchedule, FarStopTimesStayArmedAfterTheStart) {
    // A signed 64-bit count of nanoseconds since 1970 ends in 2262, so both years would overflow
    // it, while units of 100 ns still hold them.
    for (uint16_t year : {2300, 9999}) {
        SYSTEMTIME stopLocal{year, 12, 0, 31, 23, 59, 59, 0};
        int64_t stop = 0;
        ASSERT_TRUE(LocalTimeToUtc_100ns(stopLocal, stop)) << year;
        EXPECT_GT(stop, UtcNow_100ns()) << year;
        TestSink sink;
        CRecordSchedule schedule(&sink);
        ASSERT_EQ(schedule.armUtc(UtcNow_100ns() + kSecond_100ns / 5, stop),
                  ScheduleArmResult::Armed);
        ASSERT_EQ(sink.waitFor(1).size(), 1u) << year;
        // Here the timeout is the expected outcome: after 500 ms only the start may have come.
        EXPECT_EQ(sink.waitFor(2, 500).size(), 1u) << "stop fired at once for " << year;
        EXPECT_TRUE(schedule.isArmed()) << year;
        ASSERT_TRUE(cancelEndsTheThread(schedule)) << year;
        EXPECT_EQ(firsts(sink.messages()), (std::vector<uintptr_t>{0, 1}));
    }
}
