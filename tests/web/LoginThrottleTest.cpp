#include <gtest/gtest.h>

#include "web/CLoginThrottle.h"

using Clock = CLoginThrottle::Clock;

// Five tries are free; then each failure doubles the wait from 1 s to 60 s,
// counted from the failure, and a success forgets the address.
TEST(LoginThrottleTest, DelayDoublesAfterFiveFailuresUpToAMinute) {
    CLoginThrottle throttle;
    Clock::time_point now = Clock::now();
    const int expected[] = {0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60};
    for (int i = 0; i < static_cast<int>(sizeof expected / sizeof expected[0]); ++i) {
        EXPECT_EQ(throttle.wait_s("10.0.0.1", now), i ? expected[i - 1] : 0) << "before " << i;
        throttle.failed("10.0.0.1", now);
        EXPECT_EQ(throttle.wait_s("10.0.0.1", now), expected[i]) << "after failure " << i + 1;
        EXPECT_EQ(throttle.wait_s("10.0.0.2", now), 0);
        now += std::chrono::seconds(expected[i]);
        EXPECT_EQ(throttle.wait_s("10.0.0.1", now), 0) << "waited out " << i + 1;
        now -= std::chrono::seconds(expected[i]);
    }
    throttle.succeeded("10.0.0.1");
    EXPECT_EQ(throttle.wait_s("10.0.0.1", now), 0);
    throttle.failed("10.0.0.1", now);
    EXPECT_EQ(throttle.wait_s("10.0.0.1", now), 0);
}

// Seconds left are rounded up, so Retry-After is never 0 while it waits.
TEST(LoginThrottleTest, SecondsLeftAreRoundedUp) {
    CLoginThrottle throttle;
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < 6; ++i)
        throttle.failed("a", now);
    EXPECT_EQ(throttle.wait_s("a", now + std::chrono::milliseconds(1)), 2);
    EXPECT_EQ(throttle.wait_s("a", now + std::chrono::milliseconds(1999)), 1);
    EXPECT_EQ(throttle.wait_s("a", now + std::chrono::milliseconds(2000)), 0);
}
